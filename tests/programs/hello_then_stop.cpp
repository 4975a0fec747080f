// A saver that only does what a saver does under the guard before it draws: says hello, stops,
// and checks that it is no longer traced. Exits 0 when let go, 3 when still traced.
#include "cli/guarded_saver.h"

#include <string>

int main() {
    std::string error;
    return cli::BecomeGuardedSaver(error) >= 0 ? 0 : 3;
}
