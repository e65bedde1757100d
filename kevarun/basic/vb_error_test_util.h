#pragma once
// Test helper: the runtime error number a call raises, 0 when it raises none.

#include "kevarun/basic/vb_error.h"

namespace kevarun {

template <class F>
int errorOf(F f) {
  try {
    f();
  } catch (const VbError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace kevarun
