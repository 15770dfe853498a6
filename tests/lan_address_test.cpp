#include "server/system/lan_address.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>

namespace kitbay {
namespace {

TEST(LanAddress, IsDottedIpv4Text) {
    const std::string text = get_local_ip();
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address_v4(text, ec);
    ASSERT_FALSE(ec) << text;
    EXPECT_EQ(address.to_string(), text);  // four plain decimal parts, nothing around them
    EXPECT_FALSE(address.is_unspecified()) << text;
}

}  // namespace
}  // namespace kitbay
