// Feeds the command line's parser any arguments, under the address and undefined-behaviour
// sanitizers: it either gives options or one line saying what is wrong.
#include "cli/options.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// The arguments are the input's parts between zero bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    while (!rest.empty()) {
        std::size_t end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    cli::ParseResult parsed = cli::ParseOptions(args);
    bool oneLine = !parsed.error.empty() && parsed.error.find('\n') == std::string::npos;
    if (parsed.options ? !parsed.error.empty() : !oneLine) {
        std::abort();
    }
    return 0;
}
