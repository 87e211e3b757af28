// The link to the GPIB bus through the Prologix controller: the controller's
// "++" commands (set up at connect, back to local at disconnect) over a
// transport of bytes, and the lines and bytes the instrument on the bus gets
// and sends. What the instrument's lines say is the analyzer's business
// (link/analyzer.h). Failures come back as notices; nothing is shown here.
#pragma once

#include "core/notice.h"
#include "link/transport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The controller's device index and the analyzer's GPIB address, from the
// command tail: none gives index 0 and address 28; otherwise the first word is
// the index and the second the address, each rounded to a whole number (ties
// to even; a missing or non-numeric word gives 0), and the override is
// announced with the words as typed.
struct LinkAddress {
    std::int32_t deviceIndex = 0;
    std::int32_t gpibAddress = 28;
    std::optional<Notice> announcement;
};
LinkAddress linkAddressFromTail(std::string_view tail);

// The words of a command tail: separated by blanks, a word may be enclosed in
// double quotes (which are not part of it).
std::vector<std::string> splitCommandTail(std::string_view tail);

// The controller's own commands.
namespace controller {
// Sent at connect, in this order, each as its own line: "++mode 1", "++addr N",
// "++auto 1", "++clr".
std::vector<std::string> setUpLines(std::int32_t gpibAddress);
// Returns the instrument to local control; sent after the instrument's last codes.
inline constexpr std::string_view goToLocal = "++loc";
// The longest the controller waits for the instrument to begin talking after
// a line (its read time-out tops out at 3 s): an answer not begun by then
// never comes.
inline constexpr std::chrono::milliseconds longestTalkerWait{3000};
}  // namespace controller

class GpibLink {
public:
    explicit GpibLink(std::unique_ptr<Transport> transport,
                      std::chrono::milliseconds readLimit = std::chrono::seconds(30));

    Transport& transport() { return *transport_; }
    const Transport& transport() const { return *transport_; }
    bool connected() const { return connected_; }
    std::int32_t deviceIndex() const { return address_.deviceIndex; }
    std::int32_t gpibAddress() const { return address_.gpibAddress; }
    std::chrono::milliseconds readLimit() const { return readLimit_; }
    void setReadLimit(std::chrono::milliseconds limit) { readLimit_ = limit; }

    // Opens the transport (closing one still open first, so the operator can
    // connect again without replugging) and sets the controller up. A failure
    // leaves the link not connected, with what this connect opened closed again.
    std::optional<Notice> connect(const LinkAddress& address);
    // Sends the instrument's last codes and "++loc" as one line, then closes.
    // A failure leaves the link as it was.
    std::optional<Notice> disconnect(std::string_view lastCodes);

    // The line and its LF.
    std::optional<Notice> sendLine(std::string_view text);
    // The line and its LF; the transport's status, 0 when it went.
    int writeLine(std::string_view text);
    // Discards what has been received and not read.
    std::optional<Notice> purgeInput();
    // Exactly count bytes, or nothing when they did not all come in time (the
    // read limit, unless another is given).
    std::optional<std::string> readBytes(std::size_t count);
    std::optional<std::string> readBytes(std::size_t count, std::chrono::milliseconds limit);

    enum class Drained { Quiet, KeptTalking, Failed, Stopped };
    // Takes in and drops whatever arrives until nothing has come for `quiet`;
    // gives up after `limit` with bytes still coming, when the transport fails,
    // or when a stop is asked for.
    Drained drainUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);

private:
    void closeQuietly();

    std::unique_ptr<Transport> transport_;
    std::chrono::milliseconds readLimit_;
    LinkAddress address_;
    bool connected_ = false;
};
