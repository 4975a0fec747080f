// The command line: an option where a value belongs is a missing value, never a file name.
#include "cli/options.h"

#include <gtest/gtest.h>

namespace {

// Each row leaves one option without its value and puts another option where the value belongs.
// The expected error names the option that lacks a value, not the one found in its place: for
// `--render --size 8x8` the complaint is about `--render`, so `--size` was not swallowed as a file
// name.
TEST(Options, AnOptionInPlaceOfAValueIsAMissingValue) {
    struct Case {
        std::vector<std::string> args;
        const char* error; // the start of the one line
    };
    const Case cases[] = {
        {{"--render", "--size", "8x8"}, "--render needs a file name"},
        {{"--render", "a.png", "--heights", "--ticks", "1"}, "--heights needs a file name"},
        {{"--render", "a.png", "--size", "--ticks", "1"}, "--size needs WxH"},
        {{"--render", "a.png", "--seed", "--help"}, "--seed needs a number"},
        {{"--render", "a.png", "--ticks", "--seed", "1"}, "--ticks needs a number"},
        {{"--window-id", "--root"}, "--window-id needs a window number"},
        {{"--memory-limit", "--version", "/s"}, "--memory-limit needs a number of bytes"},
    };
    for (const Case& c : cases) {
        cli::ParseResult r = cli::ParseOptions(c.args);
        EXPECT_FALSE(r.options) << c.args[0];
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: 0 on a match, npos otherwise. The rest of the message may change freely.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

// The accepted range is 1 to 4294967295, in decimal or after `0x` or `0X`; one more, 4294967296,
// is refused instead of wrapping to 0. A leading zero does not mean octal, so `042` gives 42 and
// not 34. Blanks, signs and trailing characters are refused, though the C library's number parsers
// would let many of them through.
TEST(Options, AWindowIdIsAllOfItsTextAndFitsAnXid) {
    struct Case {
        const char* text;
        std::uint32_t window; // 0: refused with the one line
    };
    const Case cases[] = {
        {"0x50d", 0x50d},
        {"0X50D", 0x50d},
        {"1293", 1293},
        {"0xffffffff", 0xffffffffu},
        {"4294967295", 4294967295u},
        {"042", 42},
        {"0x10000050d", 0},
        {"4294967296", 0},
        {"99999999999999999999", 0},
        {" 0x50d", 0},
        {"\t1293", 0},
        {"0x50d ", 0},
        {"+1293", 0},
        {"0x+50d", 0},
        {"-1", 0},
        {"0x-1", 0},
        {"0x", 0},
        {"0x0x5", 0},
        {"0", 0},
        {"0x0", 0},
        {"", 0},
        {"12abc", 0},
        {"0x50g", 0},
    };
    for (const Case& c : cases) {
        cli::ParseResult r = cli::ParseOptions({"--window-id", c.text});
        // Zero can mark a refused row because no accepted row may yield it: `0` and `0x0` are
        // themselves refused.
        if (c.window == 0) {
            EXPECT_FALSE(r.options) << "'" << c.text << "'";
            EXPECT_EQ(r.error.rfind("--window-id needs a window number", 0), 0u) << r.error;
            EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
            continue;
        }
        // An ASSERT, since the next line reads through the options and must not run when they are
        // empty.
        ASSERT_TRUE(r.options) << "'" << c.text << "': " << r.error;
        EXPECT_EQ(r.options->windowId, c.window) << c.text;
    }
}

// A control character an argument holds is spelled out: the error stays one line, and drives
// no terminal.
TEST(Options, AnErrorQuotingAnArgumentStaysOneLine) {
    // Two texts are needed to provoke this error. `-c` counts as the first command text, not as an
    // unknown option, and the second carries a newline and an escape byte.
    cli::ParseResult r = cli::ParseOptions({"-c", "two\nlines\x1b[2J"});
    EXPECT_FALSE(r.options);
    // The doubled backslashes stand for single ones: the newline must come out as the four
    // characters `\x0a`, and the escape byte as `\x1b`.
    EXPECT_EQ(r.error, "more than one command text: '-c' and 'two\\x0alines\\x1b[2J'");
}

// Attaching the value with `=` or putting `./` before it gets a name like `--size` through. A
// single dash needs neither: `-x.png` is taken as it stands.
TEST(Options, AFileNameThatLooksLikeAnOptionCanStillBeGiven) {
    for (auto [args, path] :
         {std::pair{std::vector<std::string>{"--render=--size"}, "--size"},
          std::pair{std::vector<std::string>{"--render", "./--size"}, "./--size"},
          std::pair{std::vector<std::string>{"--render", "-x.png"}, "-x.png"}}) {
        cli::ParseResult r = cli::ParseOptions(args);
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_EQ(r.options->renderPath, path);
    }
}

// Case matters here: `-h` and `-V` set flags, while `-H` and `-v` end up in `command`. A flag and
// a command text may stand together in either order, and both are kept.
TEST(Options, ShortHelpAndVersionAreOptionsNotCommandTexts) {
    struct Case {
        std::vector<std::string> args;
        bool help, version;
        const char* command;
    };
    const Case cases[] = {
        {{"-h"}, true, false, ""},         {{"-V"}, false, true, ""},
        {{"/c", "-h"}, true, false, "/c"}, {{"-V", "/s"}, false, true, "/s"},
        {{"-H"}, false, false, "-H"}, // any other text still opens the settings
        {{"-v"}, false, false, "-v"},
    };
    for (const Case& c : cases) {
        cli::ParseResult r = cli::ParseOptions(c.args);
        ASSERT_TRUE(r.options) << c.args[0] << ": " << r.error;
        EXPECT_EQ(r.options->help, c.help) << c.args[0];
        EXPECT_EQ(r.options->version, c.version) << c.args[0];
        EXPECT_EQ(r.options->command, c.command) << c.args[0];
    }
}

TEST(Options, LockGoesAloneOrWithWhatAFullScreenSaverTakes) {
    // Only the first list names its type, from which the loop deduces the element type; the bare
    // braces after it convert to that.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--lock"},
                                                 {"--lock", "--memory-limit", "100000"},
                                                 {"--guarded-saver", "--lock"}}) {
        cli::ParseResult r = cli::ParseOptions(args);
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_TRUE(r.options->lock);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--lock", "--daemonize"}, {"--daemonize", "/s"}}) {
        cli::ParseResult r = cli::ParseOptions(args);
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_TRUE(r.options->daemonize);
    }
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Several conflicts are tried with `--lock` first and last, because the refusal must not
    // depend on order. The values given to `--window-id` are valid ones, so that only the
    // combination can be at fault.
    const Case refused[] = {
        {{"--lock", "--root"}, "--lock cannot go with"},
        {{"--window", "--lock"}, "--lock cannot go with"},
        {{"--lock", "--window-id", "0x2a"}, "--lock cannot go with"},
        {{"--root", "--window-id", "7", "--lock"}, "--lock cannot go with"},
        {{"--lock", "--render", "a.png"}, "--lock cannot go with"},
        {{"--lock", "/c"}, "--lock takes no command text"},
        {{"/s", "--lock"}, "--lock takes no command text"},
        {{"--lock=yes"}, "--lock takes no value"},
        {{"--daemonize", "--root"}, "--daemonize goes with --lock or /s"},
        {{"--window", "--daemonize"}, "--daemonize goes with --lock or /s"},
        {{"--render", "a.png", "--daemonize"}, "--daemonize goes with --lock or /s"},
        {{"--lock", "--daemonize=yes"}, "--daemonize takes no value"},
    };
    for (const Case& c : refused) {
        cli::ParseResult r = cli::ParseOptions(c.args);
        // The first and last arguments together identify the row, as several rows begin with
        // `--lock`.
        EXPECT_FALSE(r.options) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

} // namespace
