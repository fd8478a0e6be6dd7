// Test-side access to the board simulator's control API. The functions are
// looked up at run time, so a test binary started without the simulator fails
// with a clear message instead of not linking.
#pragma once

#include <string>
#include <vector>
#include <map>

// Exported by the simulator's preload library (extern "C"):
//   int  tidesim_load_rack(const char* json, char* err, int errLength);  // 0 or -1
//   void tidesim_trace_clear(int withRaw);   // start a fresh in-memory trace
//   int  tidesim_trace_read(char* buf, int capacity);  // returns the full length
//   double tidesim_speed(void);
//   void tidesim_set_speed(double speed);
//   int  tidesim_reboot_count(void);
//   long long tidesim_stalled_ns(void);

// One traced request: the fixed keys plus every other key=value pair.
struct SimTraceLine {
    long long timeUs = 0;
    long tid = 0;
    std::string req;       // request name, e.g. "ReqChannelCommand"
    int ctl = -1;          // controller index, -1 when none
    int port = -1;
    int cmd = -1;
    long long value = 0;
    long long value2 = 0;
    int result = 0;
    int err = 0;           // errno, 0 on success
    std::map<std::string, std::string> extra;  // every key=value pair, fixed keys included
    std::string raw;       // hex of the record as received, when asked for
    std::string text;      // the whole line
};

// Splits trace text (one request per line) into its lines.
std::vector<SimTraceLine> ParseSimTrace(const std::string& text);

// The lines of one port in a trace, optionally of one request name only.
std::vector<SimTraceLine> PortRequests(const std::vector<SimTraceLine>& trace, int port,
                                       const std::string& req = "");

bool SimAvailable();
// Loads a rack given as JSON text; fails the calling test on error.
void SimLoadRack(const std::string& json);
void SimTraceClear(bool withRaw = false);
std::vector<SimTraceLine> SimTrace();
double SimSpeed();
void SimSetSpeed(double speed);
int SimRebootCount();
// Host time the simulator's clock has left out as stalls of the launch, in µs.
long long SimStalledUs();

// Runs the simulator's clock at `speed` for as long as the object lives, then
// at the speed it had before. A check that bounds a time from above runs on a
// slow clock: a host delay of d (a busy machine that does not run the thread
// at once) then adds only d x speed of virtual time, while the program's own
// pauses keep their virtual length.
class SimSpeedScope {
public:
    explicit SimSpeedScope(double speed) : saved_(SimSpeed()) { SimSetSpeed(speed); }
    ~SimSpeedScope() { SimSetSpeed(saved_); }
    SimSpeedScope(const SimSpeedScope&) = delete;
    SimSpeedScope& operator=(const SimSpeedScope&) = delete;

private:
    double saved_;
};
