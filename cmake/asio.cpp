// Asio's and Beast's own functions, compiled once here instead of in every file that uses the two
// libraries; the files that include them see only declarations (BOOST_ASIO_SEPARATE_COMPILATION and
// BOOST_BEAST_SEPARATE_COMPILATION, which tamrix_asio gives everything that links it).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
