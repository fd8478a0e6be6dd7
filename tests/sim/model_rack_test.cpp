// Rack files: every sample loads, enumeration in each form follows the list,
// and a bad rack is refused with one line that names the fault.
#include <dirent.h>

#include <fstream>
#include <sstream>

#include "model_test_support.h"

namespace modeltest {
namespace {

class RackTest : public ModelTest {};

// Only names ending in ".json" are loaded, each into a fresh state directory, and at least 8 must
// load. The err buffer carries the refusal reason into the failure message.
TEST_F(RackTest, EverySampleRackLoads) {
    const std::string dir = TIDE_SIM_RACKS;
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int loaded = 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
        char err[512] = {};
        std::string path = dir + "/" + name;
        EXPECT_TRUE(tidesim::LoadRackFile(path.c_str(), FreshStateDir().c_str(), err, sizeof err))
            << name << ": " << err;
        ++loaded;
    }
    closedir(d);
    EXPECT_GE(loaded, 8);
}

TEST_F(RackTest, DefaultRackHasTwoProgrammedBoardsOfOneType) {
    char err[512] = {};
    std::string path = std::string(TIDE_SIM_RACKS) + "/default.json";
    ASSERT_TRUE(tidesim::LoadRackFile(path.c_str(), FreshStateDir().c_str(), err, sizeof err)) << err;
    // The 16-entry extended enumeration form has room for both boards.
    PciFindResultT<16, true> f;
    ASSERT_EQ(Find(f).result, 0);
    ASSERT_EQ(f.count, 2);
    EXPECT_EQ(f.devID[0], f.devID[1]);
    for (int i = 0; i < 2; ++i) {
        ControllerBytes c(i);
        std::vector<uint8_t> image(128);
        ASSERT_EQ(Eeprom<128>(c, EepromRead, image).result, 0);
        // The production test's programmed mark: 0x06 at byte 4 or byte 14.
        EXPECT_TRUE(image[4] == 0x06 || image[14] == 0x06);
        // EEPROM byte 3 of a programmed board holds its device ID, as enumeration reports it.
        EXPECT_EQ(image[3], f.devID[i]);
        EXPECT_EQ(Modem(c, 0) & 0x01, 0);  // plugged: DSR follows DTR (off)
    }
}

// The rack has four boards, alternating 0x41 and 0x61, each with 32 ports. Every port sends one
// byte carrying its own number before any port is read. This shows each port loops back only its
// own data.
TEST_F(RackTest, DiagnosticRackOfFourThirtyTwoPortBoardsLoopsEveryPort) {
    char err[512] = {};
    std::string path = std::string(TIDE_SIM_RACKS) + "/diag-four-32.json";
    ASSERT_TRUE(tidesim::LoadRackFile(path.c_str(), FreshStateDir().c_str(), err, sizeof err)) << err;
    PciFindResultT<4, false> f;  // the diagnostic utility's form
    ASSERT_EQ(Find(f).result, 0);
    ASSERT_EQ(f.count, 4);
    const int types[] = {0x41, 0x61, 0x41, 0x61};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("board " + std::to_string(i));
        EXPECT_EQ(f.devID[i], types[i]);
        EXPECT_EQ(f.index[i], i);
        ControllerBytes c(i);
        for (int port = 0; port < 32; ++port) {
            SetUpPort(c, port, 0, false);
            SendAndWait(c, port, {static_cast<uint8_t>(port)}, 100);
        }
        for (int port = 0; port < 32; ++port) {
            EXPECT_EQ(Read(c, port, 8).data, std::vector<uint8_t>{static_cast<uint8_t>(port)}) << "port " << port;
        }
        std::vector<uint8_t> image(128);
        // The 1024-byte EEPROM form is read into a 128-byte buffer. Byte 3 must still hold the
        // board type.
        ASSERT_EQ(Eeprom<1024>(c, EepromRead, image).result, 0);
        EXPECT_EQ(image[3], types[i]) << "programmed";
    }
}

// The first board sets every field explicitly. The second is given only devID 67 (0x43) and
// has_2nd_asic 0. The test reads back its index and physical_slot of 1.
TEST_F(RackTest, ExtendedEnumerationCarriesEveryField) {
    LoadRack(R"({"controllers": [
        {"devID": "0x61", "bus": 7, "slot": 9, "physical_slot": 4, "irq": 21, "base": "0xfebf0000",
         "driverValue": 77, "driverByte1": 5, "driverByte2": 6},
        {"devID": 67, "has_2nd_asic": 0}]})");
    PciFindResultT<16, true> f;
    ASSERT_EQ(Find(f).result, 0);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.devID[0], 0x61);
    EXPECT_EQ(f.bus[0], 7);
    EXPECT_EQ(f.slot[0], 9);
    EXPECT_EQ(f.irq[0], 21);
    EXPECT_EQ(static_cast<uint32_t>(f.base[0]), 0xfebf0000u);
    EXPECT_EQ(f.driverValue[0], 77);
    EXPECT_EQ(f.driverByte1[0], 5);
    EXPECT_EQ(f.driverByte2[0], 6);
    EXPECT_EQ(f.physical_slot[0], 4);
    EXPECT_EQ(f.has_2nd_asic[0], 1);  // 0x61 carries a second ASIC unless told otherwise
    EXPECT_EQ(f.index[0], 0);
    EXPECT_EQ(f.index[1], 1);
    EXPECT_EQ(f.devID[1], 0x43);
    EXPECT_EQ(f.has_2nd_asic[1], 0);
    EXPECT_EQ(f.physical_slot[1], 1);
    // Unused slots are zero, not left as they were.
    EXPECT_EQ(f.devID[2], 0);
    EXPECT_EQ(f.has_2nd_asic[15], 0);
}

// Six boards are listed, with devIDs 0x40..0x45. The 4-entry form stops at four and reports count
// 4, ending with 0x43 at index 3. The 16-entry form reports all 6 and leaves slot 6 zero.
TEST_F(RackTest, BaseFormsHoldAtMostTheirControllers) {
    std::string list;
    for (int i = 0; i < 6; ++i) list += std::string(i ? "," : "") + R"({"devID": )" + std::to_string(0x40 + i) + "}";
    LoadRack(R"({"controllers": [)" + list + "]}");
    PciFindResultT<4, false> small;
    ASSERT_EQ(Find(small).result, 0);
    EXPECT_EQ(small.count, 4);
    EXPECT_EQ(small.devID[3], 0x43);
    EXPECT_EQ(small.index[3], 3);
    PciFindResultT<16, false> big;
    ASSERT_EQ(Find(big).result, 0);
    EXPECT_EQ(big.count, 6);
    EXPECT_EQ(big.devID[5], 0x45);
    EXPECT_EQ(big.devID[6], 0);
}

// An empty controller list is a valid rack. Enumeration succeeds and reports count 0.
TEST_F(RackTest, EmptyRackEnumeratesNoController) {
    LoadRack(R"({"controllers": []})");
    PciFindResultT<16, true> f;
    ASSERT_EQ(Find(f).result, 0);
    EXPECT_EQ(f.count, 0);
}

// A rack text that must be refused, paired with the word its error line has to contain.
struct BadRack {
    const char* json;
    const char* mentions;  // the reason must name this
};

// Each bad rack must give a non-empty reason that names the listed fault and contains no newline.
TEST_F(RackTest, BadRackIsRefusedWithOneClearLine) {
    const BadRack cases[] = {
        {"", "JSON"},
        {"{\"controllers\": [", "JSON"},
        {"[]", "expected an object"},
        {R"({"boards": []})", "boards"},
        {R"({"controllers": {}})", "controllers"},
        {R"({"controllers": [{}]})", "devID"},
        {R"({"controllers": [{"devID": "zz"}]})", "controllers[0].devID"},
        {R"({"controllers": [{"devID": 67, "plug": "DB26"}]})", "DB26"},
        {R"({"controllers": [{"devID": 67, "ports": {"16": {"plug": "DB9"}}}]})", "ports.16"},
        {R"({"controllers": [{"devID": 67, "ports": {"3": {"stuck": {"DTR": 1}}}}]})", "DTR"},
        {R"({"controllers": [{"devID": 67, "eeprom": "full"}]})", "full"},
        {R"({"controllers": [{"devID": 67, "eeprom": {"hex": "0g"}}]})", "hex"},
        {R"({"controllers": [{"devID": 67, "faults": [{"req": "ReqFly"}]}]})", "ReqFly"},
        {R"({"controllers": [{"devID": 67, "faults": [{"req": "ReqEeprom", "cmd": 3}]}]})", "faults[0].cmd"},
        {R"({"controllers": [{"devID": 67, "faults": [{"req": "ReqEeprom", "errno": "EWHAT"}]}]})", "EWHAT"},
        {R"({"controllers": [{"devID": 67, "faults": [{"req": "ReqEeprom", "nth": 1, "from": 2}]}]})", "nth"},
        {R"({"controllers": [{"devID": 67, "faults": [{"req": "ReqSetCard", "set": {"events": 1}}]}]})", "events"},
        {R"({"controllers": [{"devID": 67, "faults": [{"req": "ReqPciFind", "errno": 5}]}]})", "top-level"},
        {R"({"controllers": [{"devID": 67}], "faults": [{"req": "ReqEeprom", "errno": 5}]})", "faults[0]"},
        {R"({"controllers": [{"devID": 67, "plug": {"type": "DB9", "drop": 1.5}}]})", "drop"},
        {R"({"controllers": [{"devID": 67, "memTest": {"badOffsets": [2048]}}]})", "badOffsets[0]"},
        {R"({"controllers": [{"devID": 67, "eepromFault": {"offset": 3}}]})", "xor"},
    };
    for (const BadRack& c : cases) {
        std::string err = LoadRackError(c.json);
        EXPECT_NE(err, "") << c.json;
        EXPECT_NE(err.find(c.mentions), std::string::npos) << c.json << " -> " << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    }
    // A 17-board rack is refused, and the reason names the limit of 16.
    std::string many = R"({"controllers": [)";
    for (int i = 0; i < 17; ++i) many += std::string(i ? "," : "") + R"({"devID": 67})";
    EXPECT_NE(LoadRackError(many + "]}").find("16"), std::string::npos);
}

// A missing rack file reports the system's own error text. An unwritable state directory is
// refused, and the message names its path.
TEST_F(RackTest, MissingOrUnwritableFilesGiveTheSystemsReason) {
    char err[512] = {};
    EXPECT_FALSE(tidesim::LoadRackFile("/nonexistent/rack.json", FreshStateDir().c_str(), err, sizeof err));
    EXPECT_NE(std::string(err).find("No such file"), std::string::npos) << err;
    err[0] = 0;
    const std::string rack = R"({"controllers": []})";
    EXPECT_FALSE(tidesim::LoadRackText(rack.data(), rack.size(), "/proc/self/no-state", err, sizeof err));
    EXPECT_NE(std::string(err).find("/proc/self/no-state"), std::string::npos) << err;
}

// A rack with an unknown key is refused, and the earlier one-board rack stays in service.
TEST_F(RackTest, RefusedRackKeepsThePreviousOneInService) {
    LoadRack(R"({"controllers": [{"devID": 67}]})");
    EXPECT_NE(LoadRackError(R"({"controllers": [{"devID": 67, "bogus": 1}]})"), "");
    PciFindResultT<16, false> f;
    ASSERT_EQ(Find(f).result, 0);
    EXPECT_EQ(f.count, 1);
}

// threadCreateFailAt is read back as given. Loading a rack without it sets it back to 0.
TEST_F(RackTest, ThreadCreateFaultIsReported) {
    LoadRack(R"({"controllers": [], "threadCreateFailAt": 3})");
    EXPECT_EQ(tidesim::ThreadCreateFailAt(), 3);
    LoadRack(R"({"controllers": []})");
    EXPECT_EQ(tidesim::ThreadCreateFailAt(), 0);
}

}  // namespace
}  // namespace modeltest
