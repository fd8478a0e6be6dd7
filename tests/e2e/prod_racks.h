// Small racks for the end-to-end tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One board: device id, EEPROM contents and further controller keys
// (", \"faults\": [...]"). Boards sit in physical slots 0, 1, 2 ... (cards 1, 2, 3 ...).
struct E2eBoard {
    int devID;
    std::string eeprom = "standard";
    std::string extra = "";
};

inline std::string E2eRack(const std::vector<E2eBoard>& boards, const std::string& top = "") {
    std::string json = "{" + top + (top.empty() ? "" : ", ") + "\"controllers\": [";
    for (size_t i = 0; i < boards.size(); ++i) {
        char head[120];
        snprintf(head, sizeof head, "%s{\"devID\": %d, \"physical_slot\": %d, \"eeprom\": \"%s\"",
                 i ? ", " : "", boards[i].devID, static_cast<int>(i), boards[i].eeprom.c_str());
        json += head + boards[i].extra + "}";
    }
    return json + "]}";
}

// Top-level rack keys that leave a program without a board: the enumeration
// finds none, reports a negative count, or fails.
inline constexpr const char* kNoBoardsFaults[] = {
    R"("faults": [{"req": "ReqPciFind", "set": {"count": 0}}])",
    R"("faults": [{"req": "ReqPciFind", "set": {"count": -1}}])",
    R"("faults": [{"req": "ReqPciFind", "errno": "EIO"}])",
};

// The 4-port Halcyon quad (row 10, device id 0x67): the quickest board type to test.
inline constexpr int kQuad = 0x67;
inline constexpr const char* kQuadAnswer = "7310240";
inline constexpr const char* kQuadName = "7310240 Hal quad (4P) RJ45";
