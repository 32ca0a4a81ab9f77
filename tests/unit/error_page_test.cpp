/*
 * A plain error message must appear unchanged inside <p>. The characters <, >, &, " and ' must
 * come out as entities, so no tag from the message survives.
 */
#include "platform/bridge/error_page.h"

#include <gtest/gtest.h>

#include <string>

TEST(ErrorPage, TheMessageIsTextNeverMarkup) {
    const std::string plain = "Could not connect to panel.example.com: Connection refused";
    EXPECT_NE(platform::error_page_html(plain).find("<p>" + plain + "</p>"), std::string::npos);

    const std::string html =
        platform::error_page_html("<script>alert(1)</script><img src=x onerror='a()'> & \"q\"");
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(
        html.find("&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=&#39;a()&#39;&gt; "
                  "&amp; &quot;q&quot;"),
        std::string::npos);
}
