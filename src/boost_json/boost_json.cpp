// Boost.JSON compiled from its headers in this one place, so that no Boost
// library has to be linked (the Windows build has none) and the tool and the
// sandbox share one copy. shared_resource is not used, but the sanitizers'
// type checks want its type information.
#include <boost/json/src.hpp>
