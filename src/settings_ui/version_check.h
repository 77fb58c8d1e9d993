#pragma once
// The update description ("CVU1|" then "kind,build,version,address|" records)
// and the decision whether the running build should be updated.
#include <optional>
#include <string>
#include <string_view>

namespace cvc::settings_ui {

inline constexpr std::string_view kUpdateTag = "CVU1|";
// A description is a few hundred bytes; anything far larger is not one.
inline constexpr std::size_t kMaxUpdateDocument = 64 * 1024;

struct UpdateBuild {
    double build = 0;
    std::string version;  // as stored (system code page bytes)
    std::string address;
};

struct UpdateDescription {
    UpdateBuild publicBuild;
    UpdateBuild privateBuild;
};

// None when the document does not begin with the tag (case matters).
std::optional<UpdateDescription> ParseUpdateDescription(std::string_view document);

// The leading number of a field: blanks skipped, then digits with an optional
// decimal point; 0 without digits.
double LeadingNumber(std::string_view field);

struct UpdateDecision {
    std::string statusKey;         // ICV904 (update recommended) or ICV905 (up to date)
    std::string publicLabel;       // lblPubVER
    std::string latestLabel;       // lblPrvVER
    std::optional<std::string> downloadAddress;  // set when an update is recommended
};
UpdateDecision DecideUpdate(const UpdateDescription& description, bool runningPrivate, int runningRevision);

// The address the download hands to the desktop: a base without "http" gets
// "http://", a base is ended by "/", a leading "/" of the file name goes.
std::string DownloadAddress(const std::string& downloadUrl);

// Only web addresses are handed on; anything else from the network is refused.
bool IsWebAddress(std::string_view address);

// Why a check found no update description. `detail` is what the network
// layer said (a host name, an HTTP status with its phrase, a system reason).
enum class CheckFailure {
    None,
    NotHttp,          // the description address is not an "http://" one
    Busy,             // an earlier read is still running
    HostNotFound,
    HttpStatus,
    TimedOut,
    TooLarge,         // more than kMaxUpdateDocument bytes arrived
    Connection,       // any other failure of the read
    NotADescription,  // the document does not begin with the tag
};
struct CheckProblem {
    CheckFailure failure = CheckFailure::None;
    std::string detail;
};
// The reason shown under the status: our text in the program's language,
// then the network layer's own words on a line of their own.
std::string CheckProblemText(const CheckProblem& problem);

}  // namespace cvc::settings_ui
