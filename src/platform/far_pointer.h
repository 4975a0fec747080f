// Pointers passed in a 32-bit lParam: the platform lends out a token while the call runs.
#pragma once

#include "platform/types.h"

namespace win16 {
namespace far_pointers {

LPARAM Lend(const void* pointer);
// A token for the pointer, valid until Return; 0 for the null pointer.

void Return(LPARAM token);

const void* Resolve(LPARAM token);
// The pointer lent under the token, or null for a token that is not lent out.

} // namespace far_pointers

// Lends a pointer for the life of this object, as the lParam of a message or hook call.
template <class T> class FarPointer {
  public:
    explicit FarPointer(T* pointer) : token_(far_pointers::Lend(pointer)) {}
    ~FarPointer() { far_pointers::Return(token_); }
    FarPointer(const FarPointer&) = delete;
    FarPointer& operator=(const FarPointer&) = delete;

    LPARAM lParam() const { return token_; }
    static T* From(LPARAM token) {
        return static_cast<T*>(const_cast<void*>(far_pointers::Resolve(token)));
    }

  private:
    LPARAM token_;
};

} // namespace win16
