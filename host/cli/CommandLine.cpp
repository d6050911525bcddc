/*
 * Turns the argument list into an Options value in one left-to-right pass, then works out from it
 * how many blocks to run and how many frames to write. The first bad argument ends the parse with
 * a message for the user. Rules that involve two options are checked only after the pass, so the
 * order of the options does not matter to them. renderLength relies on the ranges enforced during
 * parsing: it divides by the block size, which must be at least 1.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vorbel::cli {

// The extern declaration in the header gives this const pointer external linkage; without that
// include it would be local to this file.
const char* const kUsage =
    "usage: vorbel-host [--plugin FILE] [--rate HZ] [--block N] [--seconds S | --blocks N] "
    "[--input FILE] [--output FILE] [--live] [--at BLOCK:FILE]... [FILE]";

namespace {
// 1048576 frames, which fits the int32_t that the block size is stored in.
constexpr int32_t kMaxBlock = 1 << 20;

// The whole text has to be a number: strtod must stop at the terminator, so "48k" fails.
// Spelled-out infinities and NaN parse without error, which is why isfinite is asked as well.
bool parseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(out);
}

// The digit check comes first because strtoull would accept a sign, turning "-1" into a huge
// count. A value beyond 64 bits sets errno and is refused.
bool parseCount(const std::string& text, uint64_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}
} // namespace

std::optional<Options> parseCommandLine(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances the loop index past the value it takes, so the value is not read again as an
        // option. It takes the next argument whatever it looks like, even one that starts with a
        // dash.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--live") {
            o.live = true;
        } else if (arg == "--plugin") {
            if (!value(v)) return std::nullopt;
            o.plugin = v;
        } else if (arg == "--rate") {
            if (!value(v)) return std::nullopt;
            if (!parseDouble(v, o.rate) || o.rate <= 0) {
                error = "--rate wants a positive number, not '" + v + "'";
                return std::nullopt;
            }
        } else if (arg == "--block") {
            if (!value(v)) return std::nullopt;
            uint64_t n;
            if (!parseCount(v, n) || n < 1 || n > kMaxBlock) {
                error = "--block wants a whole number from 1 to " + std::to_string(kMaxBlock) +
                        ", not '" + v + "'";
                return std::nullopt;
            }
            o.block = static_cast<int32_t>(n);
        } else if (arg == "--seconds") {
            if (!value(v)) return std::nullopt;
            double s;
            if (!parseDouble(v, s) || s < 0) {
                error = "--seconds wants a number of 0 or more, not '" + v + "'";
                return std::nullopt;
            }
            o.seconds = s;
        } else if (arg == "--blocks") {
            if (!value(v)) return std::nullopt;
            uint64_t n;
            if (!parseCount(v, n)) {
                error = "--blocks wants a whole number, not '" + v + "'";
                return std::nullopt;
            }
            o.blocks = n;
        } else if (arg == "--input") {
            if (!value(v)) return std::nullopt;
            o.input = v;
        } else if (arg == "--output") {
            if (!value(v)) return std::nullopt;
            o.output = v;
        } else if (arg == "--at") {
            if (!value(v)) return std::nullopt;
            // Splits at the first colon, so "12:a:b.ll" means block 12 and file "a:b.ll". An empty
            // block number or an empty file name is refused.
            size_t colon = v.find(':');
            uint64_t block;
            if (colon == std::string::npos || colon + 1 == v.size() ||
                !parseCount(v.substr(0, colon), block)) {
                error = "--at wants BLOCK:FILE, not '" + v + "'";
                return std::nullopt;
            }
            o.texts.push_back({block, v.substr(colon + 1)});
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and is taken as a FILE.
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            if (o.file) {
                error = "only one FILE may be given";
                return std::nullopt;
            }
            o.file = arg;
        }
    }
    // Tests whether each was given, not its value, so a zero counts too.
    if (o.seconds && o.blocks) {
        error = "--seconds and --blocks exclude each other";
        return std::nullopt;
    }
    return o;
}

RenderLength renderLength(const Options& o) {
    const auto block = static_cast<uint64_t>(o.block);
    if (o.blocks) return {*o.blocks, *o.blocks * block};
    // Two seconds when no length was given.
    const double seconds = o.seconds.value_or(2.0);
    const auto frames = static_cast<uint64_t>(std::ceil(seconds * o.rate));
    // Rounds up to whole blocks: 0.5 s at 44100 Hz is 22050 frames, and with blocks of 64 that
    // takes 345 blocks, or 22080 frames. The caller cuts off the surplus.
    return {(frames + block - 1) / block, frames};
}

} // namespace vorbel::cli
