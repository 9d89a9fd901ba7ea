// What the door does when an exception escapes everything it catches (a fault in the door
// itself): it aborts at once, and says nothing.
//
// The C++ runtime's own handler would write the exception's name on standard error first, and for
// a call standard error may be the caller's connection. Linked in with the runtime, that handler
// also brings its symbol demangler: some 40 kB of code and 3 kB of tables that every running door
// relocates and keeps in private pages. The runtime takes the handler from this one variable,
// and a definition here stands in for its own.
#include <cstdlib>
#include <exception>

namespace __cxxabiv1 {
extern std::terminate_handler __terminate_handler;
std::terminate_handler __terminate_handler = std::abort;
}  // namespace __cxxabiv1
