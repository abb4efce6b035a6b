#include "tags/featuretable.h"

#include <iterator>
#include <utility>
#include <vector>

namespace {

// Text rows: key with the text bit, value the address of the text.
constexpr int32_t T(int32_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key) | sdkdefv::kTextBit); }
intptr_t S(const char* text) { return reinterpret_cast<intptr_t>(text); }

// Standard INQUIRY answer of the scanner: header (device type 06, scanner),
// vendor "ZERIN   ", product "VZ-5280CII      ", revision "1.00". The mask
// compares the device type, the vendor and the product only.
constexpr const char kInquiryData[] =
    "060002021F000010"
    "5A4552494E202020"
    "565A2D353238304349492020202020"
    "20"
    "312E3030";
constexpr const char kInquiryMask[] = "100000001111111111111111111111110000";
// The older model answers with the product "VZ-5280C        ".
constexpr const char kInquiryDataOlder[] =
    "060002021F000010"
    "5A4552494E202020"
    "565A2D35323830432020202020202020"
    "312E3030";

// The value rows of both models: the older model scans the same image types,
// sizes and sides (its colour duplex line carries the back in one plane).
const SDKDefaultRow kFeatureRows[] = {
    // Image types: 0 black-and-white, 1 grey, 2 colour (keys 1000 + 100 t + n).
    {1000, 1},
    {1001, 1},
    {1002, 1},
    {1003, 0},
    {1004, 1},
    {1007, 0},
    {1008, 0},
    {1100, 1},
    {1101, 1},
    {1102, 1},
    {1103, 1},
    {1104, 1},
    {1105, 128},
    {1107, 0},
    {1108, 0},
    {1200, 1},
    {1201, 1},
    {1202, 1},
    {1203, 1},
    {1204, 1},
    {1205, 128},
    {1206, 2},
    {1207, 0},
    {1208, 0},

    // Dither names, numbered from 1 in this order.
    {T(1050), S("None")},
    {T(1051), S("Error Diffusion")},
    {T(1052), S("Text Enhanced")},

    // Resolutions: kind, minimum, maximum, step, default, list entries.
    {5000, 1},
    {5001, 100},
    {5002, 600},
    {5003, 5},
    {5004, 200},
    {5010, 200},
    {5011, 240},
    {5012, 300},
    {6000, 1},
    {6001, 100},
    {6002, 1200},
    {6003, 100},
    {6004, 200},
    {6010, 200},
    {6011, 240},
    {6012, 300},
    {7000, 1},
    {7001, 2},
    {7002, 1200},
    {7003, 100},
    {7004, 200},
    {7010, 100},
    {7011, 200},
    {8000, 2},
    {8001, 100},
    {8002, 600},
    {8003, 10},
    {8004, 200},
    {8010, 150},
    {8011, 200},
    {8012, 240},
    {8013, 300},
    {9000, 2},
    {9001, 100},
    {9002, 1200},
    {9003, 100},
    {9004, 200},
    {9010, 150},
    {9011, 200},
    {9012, 240},
    {9013, 300},
    {10000, 2},
    {10001, 100},
    {10002, 1200},
    {10003, 100},
    {10004, 200},
    {10010, 200},

    // Page sizes: the default, then the list.
    {T(3000), S("Letter - 8.5 x 11 in,8.5in, 11in")},
    {T(3001), S("A4 - 210 x 297 mm,21.0cm,29.7cm")},
    {T(3002), S("A5 - 148 x 210 mm,14.8cm,21.0cm")},
    {T(3003), S("A5R - 210 x 148 mm,21.0cm,14.8cm")},
    {T(3004), S("A6 - 105 x 148 mm,10.5cm,14.8cm")},
    {T(3005), S("A6R - 148 x 105 mm,14.8cm,10.5cm")},
    {T(3006), S("B4 (ISO) - 250 x 353 mm,25.0cm,35.3cm")},
    {T(3007), S("B4 (JIS) - 257 x 364 mm,25.7cm,36.4cm")},
    {T(3008), S("B5 (ISO) - 176 x 250 mm,17.6cm,25.0cm")},
    {T(3009), S("B5 (JIS) - 182 x 257 mm,18.2cm,25.7cm")},
    {T(3010), S("B5R (ISO) - 250 x 176 mm,25.0cm,17.6cm")},
    {T(3011), S("B5R (JIS) - 257 x 182 mm,25.7cm,18.2cm")},
    {T(3012), S("B6 (ISO) - 125 x 176 mm,12.5cm,17.6cm")},
    {T(3013), S("B6 (JIS) - 128 x 182 mm,12.8cm,18.2cm")},
    {T(3014), S("B6R (ISO) - 176 x 125 mm,17.6cm,12.5cm")},
    {T(3015), S("B6R (JIS) - 182 x 128 mm,18.2cm,12.8cm")},
    {T(3016), S("Legal - 8.5 x 14 in,8.5in, 14in")},
    {T(3017), S("Letter - 8.5 x 11 in,8.5in, 11in")},
    {T(3018), S("Auto-detection,25.7cm,36.4cm")},

    // Page limits: a measure and a pixel bound each.
    {T(3100), S("0")},
    {3101, 64},
    {T(3102), S("10.08")},
    {3103, 3024},
    {T(3104), S("0")},
    {3105, 128},
    {T(3106), S("36.4cm")},
    {3107, 0},

    // Data layout: position and extent granules, data arrangement, fill order.
    {3200, 1},
    {3201, 1},
    {3202, 1},
    {3203, 1},
    {3300, 4},
    {3301, 1},
    {3302, 1},
    {3303, 0},

    // Brightness and contrast.
    {4000, 255},
    {4001, 148},
    {4002, 128},
    {4003, 108},
    {4005, 1},
    {4100, 7},
    {4101, 1},

    // Queues, feeder and manual feed.
    {11000, 3},
    {11001, 65536},
    {11002, 0},
    {11100, 0x1FCB4},
    {11101, 500},
    {11102, 0},
    {11103, 2147483647},
    {11104, 0},
    {11105, 1},

    // Command time-outs; the scanner identity follows per model.
    {12003, 5000},
    {12004, 120000},

    // Orientation and software features.
    {13000, 0},
    {13001, 1},
    {13002, 0},
    {13100, 0},
    {13200, 0},
    {13300, 0},

    // Rows carried for the model that no operation reads.
    {999, 32767},
    {14000, 3},
    {T(14001), S("Zerin Electronics Inc.")},
};

// One group per model: its value rows, then its INQUIRY identity, so that
// each scanner is told apart and listed once, as what it is.
std::vector<SDKDefaultRow> MakeTable() {
  std::vector<SDKDefaultRow> table;
  for (const auto& [model, inquiry] :
       {std::pair{kVZ5280ModelNumber, kInquiryData}, std::pair{kVZ5280OlderModelNumber, kInquiryDataOlder}}) {
    table.push_back({sdkdefv::kGroup, model});
    table.insert(table.end(), std::begin(kFeatureRows), std::end(kFeatureRows));
    table.push_back({12000, 36});
    table.push_back({T(12001), S(inquiry)});
    table.push_back({T(12002), S(kInquiryMask)});
  }
  table.push_back({sdkdefv::kEnd, 0});
  return table;
}

static_assert(sizeof(kInquiryData) - 1 == 72, "36 INQUIRY bytes as hexadecimal digits");
static_assert(sizeof(kInquiryMask) - 1 == 36, "one mask character per INQUIRY byte");
static_assert(sizeof(kInquiryDataOlder) - 1 == 72, "36 INQUIRY bytes as hexadecimal digits");

}  // namespace

const SDKDefaultRow* GetVZ5280FeatureTable() {
  static const std::vector<SDKDefaultRow> table = MakeTable();
  return table.data();
}
