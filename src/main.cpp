// Dintels: reads the options, then runs the saver or its headless renderer.
#include "cli/options.h"
#include "cli/render.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    cli::ParseResult parsed = cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "dintels: %s\n", parsed.error.c_str());
        return 2;
    }
    const cli::Options& o = *parsed.options;
    if (o.help) {
        std::fputs(cli::HelpText().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::puts("dintels 1.0");
        return 0;
    }
    if (!o.renderPath.empty()) {
        return cli::RunRender(o);
    }
    std::fputs("dintels: the saver window is not available yet; use --render FILE.png\n", stderr);
    return 1;
}
