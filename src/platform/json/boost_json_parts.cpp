// The few compiled parts of Boost.JSON that basic_parser needs, built here
// so that no Boost library has to be linked (the Windows build has none).
// shared_resource is not used, but the sanitizers' type checks want its
// type information.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/detail/impl/default_resource.ipp>
#include <boost/json/detail/impl/shared_resource.ipp>
#include <boost/json/detail/impl/stack.ipp>
#include <boost/json/impl/error.ipp>
