// EEPROMs: reads and writes in both data-area sizes, persistence in the state
// directory, the new identity after a reboot, and the EEPROM faults.
#include <fstream>

#include "model_test_support.h"

namespace modeltest {
namespace {

// Board 0 has a blank EEPROM; board 1 uses the "quadocta" image, whose first five bytes are preset
// and the rest 0xFF.
const std::string kBlankPair = R"({"controllers": [{"devID": "0x43"}, {"devID": "0x45", "eeprom": "quadocta"}]})";

class EepromTest : public ModelTest {
protected:
    ControllerBytes c0{0};
    ControllerBytes c1{1};
};

// Reads through a 1024-byte area, which covers the whole EEPROM.
std::vector<uint8_t> ReadAll(const ControllerBytes& c) {
    std::vector<uint8_t> d(1024);
    EXPECT_EQ(Eeprom<1024>(c, EepromRead, d).result, 0);
    return d;
}

// Enumerates again on each call, so it reflects the identity after any reboot.
int DevIdOf(int index) {
    PciFindResultT<16, true> f;
    EXPECT_EQ(Find(f).result, 0);
    return f.devID[index];
}

TEST_F(EepromTest, BlankReadsAllOnes) {
    LoadRack(kBlankPair);
    EXPECT_EQ(ReadAll(c0), std::vector<uint8_t>(1024, 0xFF));
    std::vector<uint8_t> q = ReadAll(c1);
    EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 7), (std::vector<uint8_t>{0x12, 0x01, 0x00, 0x22, 0x06, 0xFF, 0xFF}));
}

// A 6-byte write through a 128-byte area changes bytes 0 to 5 only; byte 6 and the last byte stay
// 0xFF.
TEST_F(EepromTest, WriteChangesOnlyItsLength) {
    LoadRack(kBlankPair);
    std::vector<uint8_t> w = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(Eeprom<128>(c0, EepromWrite, w).result, 0);
    std::vector<uint8_t> all = ReadAll(c0);
    EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 6), w);
    EXPECT_EQ(all[6], 0xFF);
    EXPECT_EQ(all[1023], 0xFF);
    // A 1024-byte area writes the whole EEPROM.
    std::vector<uint8_t> big(1024);
    for (int i = 0; i < 1024; ++i) big[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(Eeprom<1024>(c0, EepromWrite, big).result, 0);
    EXPECT_EQ(ReadAll(c0), big);
}

// The length stays 16 and only the first 16 data bytes are filled; byte 16 keeps the 0 from the
// memset.
TEST_F(EepromTest, ReadHandsBackTheLengthAskedAndNoMore) {
    LoadRack(R"({"controllers": [{"devID": "0x43", "eeprom": "standard"}]})");
    EepromRequestT<128> r;
    std::memset(&r, 0, sizeof r);
    r.op = EepromRead;
    r.length = 16;
    r.controller = c0.address();
    ASSERT_EQ(Issue(RequestCode(ReqEeprom, sizeof r), &r).result, 0);
    EXPECT_EQ(r.length, 16);
    const uint8_t standard[16] = {0x00, 0x1E, 0x7C, 0x43, 0x00, 0x0B, 0x1E, 0x7C, 0x43, 0x00, 0x12, 0x01, 0x00, 0x22, 0x06, 0xFF};
    EXPECT_EQ(std::memcmp(r.data, standard, 16), 0);
    EXPECT_EQ(r.data[16], 0) << "bytes past the length stay as sent";
}

// Against a 128-byte area, lengths 0 and 128 are accepted, while 129, -1 and the unknown op 2 get
// EINVAL. The final read shows that none of them changed the EEPROM.
TEST_F(EepromTest, LengthsOutsideTheAreaAreRefused) {
    LoadRack(kBlankPair);
    struct Case {
        int op, length, err;
    } cases[] = {{EepromRead, 129, EINVAL}, {EepromRead, -1, EINVAL}, {EepromWrite, 129, EINVAL},
                 {EepromRead, 128, 0},      {EepromRead, 0, 0},       {2, 4, EINVAL}};
    for (const Case& k : cases) {
        EepromRequestT<128> r;
        std::memset(&r, 0, sizeof r);
        r.op = k.op;
        r.length = k.length;
        r.controller = c0.address();
        EXPECT_EQ(Issue(RequestCode(ReqEeprom, sizeof r), &r).err, k.err) << k.op << " " << k.length;
    }
    EXPECT_EQ(ReadAll(c0), std::vector<uint8_t>(1024, 0xFF));
}

// The same rack in the same state directory keeps what was written, so byte 1 reads 8 after the
// reload.
TEST_F(EepromTest, ContentsSurviveAReload) {
    std::string dir = LoadRack(kBlankPair);
    std::vector<uint8_t> w = {9, 8, 7};
    ASSERT_EQ(Eeprom<128>(c0, EepromWrite, w).result, 0);
    LoadRack(kBlankPair, dir);
    EXPECT_EQ(ReadAll(c0)[1], 8);
    // Another rack in the same directory starts from its own contents.
    LoadRack(R"({"controllers": [{"devID": "0x43"}]})", dir);
    EXPECT_EQ(ReadAll(c0)[1], 0xFF);
    // And freshState ignores what the directory holds.
    LoadRack(kBlankPair, dir);
    ASSERT_EQ(Eeprom<128>(c0, EepromWrite, w).result, 0);
    std::string fresh = R"({"freshState": true, "controllers": [{"devID": "0x43"}, {"devID": "0x45", "eeprom": "quadocta"}]})";
    LoadRack(fresh, dir);
    EXPECT_EQ(ReadAll(c0)[1], 0xFF);
}

// An EEPROM image changes a board's device id only after RecordReboot. Board 0's standard image
// makes it 0x41, while board 1's Quad/Octa image and board 2's blank EEPROM keep the ids from the
// rack. The reboot count lives in reboots.txt in the state directory, and a reload does not add to
// it.
TEST_F(EepromTest, RebootGivesAStandardImageItsDeviceId) {
    const std::string rack = R"({"controllers": [{"devID": "0x43"}, {"devID": "0x45"}, {"devID": "0x63"}]})";
    std::string dir = LoadRack(rack);
    ControllerBytes c2(2);
    const int before = tidesim::RebootCount();
    // Board 0 gets the standard image of another type, board 1 the Quad/Octa
    // image, board 2 stays blank.
    std::vector<uint8_t> standard = {0x00, 0x1E, 0x7C, 0x41, 0x00, 0x0B, 0x1E, 0x7C, 0x41, 0x00, 0x12, 0x01, 0x00, 0x22, 0x06, 0xFF};
    std::vector<uint8_t> quad = {0x12, 0x01, 0x00, 0x22, 0x06, 0xFF};
    ASSERT_EQ(Eeprom<128>(c0, EepromWrite, standard).result, 0);
    ASSERT_EQ(Eeprom<128>(c1, EepromWrite, quad).result, 0);
    EXPECT_EQ(DevIdOf(0), 0x43) << "a written EEPROM takes effect only after a reboot";
    tidesim::RecordReboot();
    EXPECT_EQ(tidesim::RebootCount(), before + 1);
    EXPECT_EQ(DevIdOf(0), 0x41);
    EXPECT_EQ(DevIdOf(1), 0x45);
    EXPECT_EQ(DevIdOf(2), 0x63);
    // After the reboot, a PCI device lookup for 0x41 succeeds.
    PciDeviceRequest q{0, 0x41};
    EXPECT_EQ(Issue(RequestCode(ReqPciFindDevice, sizeof q), &q).result, 0);
    // The next run on the same state directory comes up with the new identity.
    LoadRack(rack, dir);
    EXPECT_EQ(DevIdOf(0), 0x41);
    EXPECT_EQ(tidesim::RebootCount(), before + 1);
    std::ifstream count(dir + "/reboots.txt");
    int stored = -1;
    count >> stored;
    EXPECT_EQ(stored, before + 1);
    // Clearing the EEPROM and rebooting again brings back the rack's id.
    std::vector<uint8_t> cleared(128, 0xFF);
    ASSERT_EQ(Eeprom<128>(c0, EepromWrite, cleared).result, 0);
    tidesim::RecordReboot();
    EXPECT_EQ(DevIdOf(0), 0x43);
}

// On the read-only EEPROM the write reports success but changes nothing. On the second board, byte
// 3 is xored with 1 on the way in, so 0x43 comes back as 0x42 while byte 2 is intact.
TEST_F(EepromTest, ReadOnlyAndCorruptingEeproms) {
    LoadRack(R"({"controllers": [{"devID": "0x43", "eepromFault": {"readOnly": true}},
                                 {"devID": "0x43", "eepromFault": {"offset": 3, "xor": 1}}]})");
    std::vector<uint8_t> w = {0x00, 0x1E, 0x7C, 0x43, 0x00};
    ASSERT_EQ(Eeprom<128>(c0, EepromWrite, w).result, 0);
    EXPECT_EQ(ReadAll(c0)[1], 0xFF);
    ASSERT_EQ(Eeprom<128>(c1, EepromWrite, w).result, 0);
    std::vector<uint8_t> back = ReadAll(c1);
    EXPECT_EQ(back[2], 0x7C);
    EXPECT_EQ(back[3], 0x42);
    // A short write that ends before the bad byte goes through unchanged.
    std::vector<uint8_t> two = {0xAB, 0xCD};
    // This write covers bytes 0 and 1 only, so the earlier corrupted byte 3 is left as it was.
    ASSERT_EQ(Eeprom<128>(c1, EepromWrite, two).result, 0);
    EXPECT_EQ(ReadAll(c1)[3], 0x42);
}

// Every write fails with EIO and leaves the EEPROM blank. Only the second read fails, with
// ETIMEDOUT, so the third read succeeds.
TEST_F(EepromTest, WriteAndReadFaultsByOperation) {
    LoadRack(R"({"controllers": [{"devID": "0x43", "faults": [
        {"req": "ReqEeprom", "op": "write", "errno": "EIO"},
        {"req": "ReqEeprom", "op": "read", "nth": 2, "errno": "ETIMEDOUT"}]}]})");
    std::vector<uint8_t> w = {1, 2, 3};
    EXPECT_EQ(Eeprom<128>(c0, EepromWrite, w).err, EIO);
    std::vector<uint8_t> r(4);
    EXPECT_EQ(Eeprom<128>(c0, EepromRead, r).result, 0);
    EXPECT_EQ(r, std::vector<uint8_t>(4, 0xFF)) << "the failed write changed nothing";
    EXPECT_EQ(Eeprom<128>(c0, EepromRead, r).err, ETIMEDOUT);
    EXPECT_EQ(Eeprom<128>(c0, EepromRead, r).result, 0);
}

}  // namespace
}  // namespace modeltest
