// A short list searched before the file: the hack modes set two keys at most.
#include "platform/kernel/profile_override.h"

#include "platform/kernel/strings.h"

#include <vector>

namespace win16::profile {
namespace {

// Keeps a list of values set for a file, section and key, and answers lookups by searching it from
// the front. Setting and looking up share that search, so setting a key again replaces its value
// instead of adding a second entry. The list lasts until it is cleared.
struct Override {
    std::string file, section, key, value;
};

// Built on the first call, so code that runs during static initialisation already finds a
// constructed list.
std::vector<Override>& Overrides() {
    static std::vector<Override> overrides;
    return overrides;
}

bool Same(const std::string& a, const char* b) {
    return lstrcmpi(a.c_str(), b) == 0;
}

// The pointer leads into the vector, so it holds until the next push_back or clear.
Override* Find(const char* file, const char* section, const char* key) {
    if (!file || !section || !key) {
        return nullptr;
    }
    for (Override& o : Overrides()) {
        if (Same(o.file, file) && Same(o.section, section) && Same(o.key, key)) {
            return &o;
        }
    }
    return nullptr;
}

} // namespace

void SetOverride(const char* file, const char* section, const char* key, const std::string& value) {
    if (Override* o = Find(file, section, key)) {
        o->value = value;
    } else if (file && section && key) {
        Overrides().push_back({file, section, key, value});
    }
}

bool FindOverride(const char* file, const char* section, const char* key, std::string& value) {
    const Override* o = Find(file, section, key);
    if (o) {
        value = o->value;
    }
    return o != nullptr;
}

void ClearOverrides() {
    Overrides().clear();
}

} // namespace win16::profile
