// The tests' way in to the parts of the windows that only they drive (the
// timers they tick by hand, the controls they read or set): declared a
// friend in those windows, defined in tests/support/window_access.h.
#pragma once

namespace velcarn::test {
struct WindowAccess;
}  // namespace velcarn::test
