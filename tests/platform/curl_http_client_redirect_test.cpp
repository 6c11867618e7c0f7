#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harvelstone/platform/http_url.hpp"

#include "tests/platform/HttpClientTest.hpp"

namespace harvelstone::testing {
namespace {

class Redirect : public HttpClientTest {
  protected:
    std::size_t requestCount() { return server_.requests().size(); }
};

TEST_F(Redirect, KeepsMethodHeadersAndBodyForEveryStatus) {
    for (const char* status :
         {"301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect", "308 Permanent Redirect"}) {
        SCOPED_TRACE(status);
        const auto before = requestCount();
        server_.setScript({redirectsTo("/new?a=b", status), answers("200 OK", "arrived", "X-Mark: last\r\n")});

        const auto outcome = send(withLength(post("abc"), 3));

        EXPECT_EQ(outcome.data, "arrived");
        EXPECT_EQ(outcome.response.status, 200);
        EXPECT_EQ(outcome.header("X-Mark"), "last");
        EXPECT_EQ(outcome.header("Location"), std::nullopt) << "only the last answer's head is given";
        const auto sent = server_.waitForRequests(before + 2).at(before + 1);
        EXPECT_EQ(sent.requestLine(), "POST /new?a=b HTTP/1.1");
        EXPECT_EQ(sent.header("Content-Length"), "3");
        EXPECT_EQ(sent.header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(sent.rawBody, "abc");
    }
}

TEST_F(Redirect, SendsAChunkedBodyAgain) {
    server_.setScript({redirectsTo(server_.url("/new")), answers("200 OK", "arrived")});

    EXPECT_EQ(send(post("abc")).data, "arrived");

    EXPECT_EQ(server_.waitForRequests(2).at(1).rawBody, "3\r\nabc\r\n0\r\n\r\n");
}

TEST_F(Redirect, LeadsToAnotherServer) {
    LoopbackServer other({answers("200 OK", "elsewhere")});
    server_.setScript({redirectsTo(other.url("/x"))});

    EXPECT_EQ(send(post("abc")).data, "elsewhere");

    EXPECT_EQ(other.waitForRequests(1).at(0).body, "abc");
}

TEST_F(Redirect, IsFollowedFiveTimesInARow) {
    std::vector<Behaviour> script(5, redirectsTo("/again"));
    script.push_back(answers("200 OK", "at last"));
    server_.setScript(script);

    EXPECT_EQ(send(post("abc")).data, "at last");
}

TEST_F(Redirect, InALoopEndsAfterTheFifth) {
    server_.setScript({redirectsTo("/again")});

    const auto outcome = send(post("abc"));

    EXPECT_EQ(outcome.data, std::nullopt);
    EXPECT_EQ(outcome.reason(), "more than 5 redirects");
    EXPECT_EQ(server_.waitForRequests(6).size(), 6U);
}

TEST_F(Redirect, InALoopIsHeldToTheCapOnTheWholeRequest) {
    platform::HttpLimits limits;
    limits.redirects = 1'000'000;
    limits.total = std::chrono::milliseconds(200);
    useLimits(limits);
    server_.setScript({redirectsTo("/again")});

    EXPECT_EQ(send(post("abc")).data, std::nullopt);
}

TEST_F(Redirect, WithoutALocationIsAnAnswer) {
    server_.setScript({answers("304 Not Modified", "")});

    const auto outcome = send(post("abc"));

    EXPECT_EQ(outcome.data, "");
    EXPECT_EQ(outcome.response.status, 304);
}

TEST_F(Redirect, ToAnythingButHttpIsRefused) {
    for (const char* target :
         {"file:///etc/passwd", "ftp://127.0.0.1/", "http://user:secret@127.0.0.1/", "gopher://x/"}) {
        SCOPED_TRACE(target);
        server_.setScript({redirectsTo(target)});

        const auto outcome = send(post("abc"));

        EXPECT_EQ(outcome.data, std::nullopt);
        EXPECT_THAT(outcome.reason(), ::testing::StartsWith("the answer redirects where nothing is sent: "));
        EXPECT_THAT(outcome.reason(), ::testing::Not(::testing::HasSubstr("secret")));
    }
}

TEST_F(Redirect, NeverLeadsFromHttpsToHttp) {
    EXPECT_EQ(platform::refusalOfRedirect("https://a/", "http://a/"), "the answer redirects from https to http");
    EXPECT_EQ(platform::refusalOfRedirect("https://a/", "https://b/"), std::nullopt);
    EXPECT_EQ(platform::refusalOfRedirect("http://a/", "https://a/"), std::nullopt);
    EXPECT_EQ(platform::refusalOfRedirect("http://a/", "http://b/"), std::nullopt);
}

}  // namespace
}  // namespace harvelstone::testing
