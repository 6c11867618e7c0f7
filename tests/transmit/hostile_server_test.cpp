#include <atomic>
#include <chrono>
#include <mutex>

#include "harvelstone/platform/CurlHttpClient.hpp"
#include "harvelstone/platform/Json.hpp"
#include "harvelstone/platform/WorkerThreads.hpp"
#include "harvelstone/services/SendPermission.hpp"

#include "tests/support/LoopbackServer.hpp"
#include "tests/support/peak_memory.hpp"
#include "tests/transmit/SendingTest.hpp"

/// The send loop over the real client against servers that are broken or mean harm: each reply ends in its branch, in
/// time, with little memory, and the next document is sent.
namespace harvelstone::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr std::size_t megabyte = 1U << 20U;
constexpr std::chrono::seconds longerThanATest{60};

/// The three ends of a reply's handling, by the line that only it logs.
constexpr const char* asObject = "DEBUG_HARVELSTONE_JSON[SERVER->SDK] {";
constexpr const char* asNothing = "DEBUG_HARVELSTONE_JSON[SERVER->SDK] jsonDict is nil";
constexpr const char* asException =
    "DEBUG_HARVELSTONE_sendAsynchronousRequest ( failCheck CATCH BLOCK ) : an Exception occurred.";

/// An app with two documents that wait.
class SendLoopAgainstServer : public SendingTest {
  protected:
    SendLoopAgainstServer() {
        platform::Platform::current().workers = std::make_shared<platform::WorkerThreads>();
        useLimits({.connect = milliseconds(1000), .silence = std::chrono::seconds(1), .total = milliseconds(2500)});
        SessionManager::sharedInstance().configure({{"targetUri", server_.url("/documents")}});
        setFateObserver([this](const std::string& id, Fate fate) {
            const std::lock_guard lock(mutex_);
            fates_.emplace_back(id, fate);
        });
        addNewVisit();
        first_ = pendingIds().at(0);
        second_ = pendingIds().at(1);
    }
    ~SendLoopAgainstServer() override { setFateObserver({}); }

    static void useLimits(platform::HttpLimits limits) {
        platform::Platform::current().httpClient =
            std::make_shared<platform::CurlHttpClient>(platform::CurlSettings{limits, ""});
    }

    /// Sends everything: the first document to the behaviours, the second to a server in order.
    void sendBoth(std::vector<Behaviour> behaviours) {
        behaviours.push_back(answers("200 OK", "{\"second\":true}"));
        server_.setScript(std::move(behaviours));
        machine.log->clear();
        const auto start = steady_clock::now();
        memoryPeak_ = memoryPeakDuring([this] {
            send();
            EXPECT_TRUE(OutstandingWork::waitUntilNone(OutstandingWork::Kind::upload, std::chrono::seconds(30)));
        });
        EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_LT(memoryPeak_, 32 * megabyte);
    }

    /// The document at the head, with something to send, and a clock that gives the next one another id.
    std::string sendableHead() {
        machine.clock->advance(1);
        changeSession(headId(), StaticValues::PARAM_VISIT_NEW(), "Y");
        return headId();
    }

    /// Which branch each reply ended in.
    std::vector<std::string> branches() const {
        std::vector<std::string> found;
        for (const auto& line : machine.log->lines())
            for (const auto* branch : {asObject, asNothing, asException})
                if (line.starts_with(branch)) found.emplace_back(branch);
        return found;
    }
    std::vector<std::pair<std::string, Fate>> fates() {
        const std::lock_guard lock(mutex_);
        return fates_;
    }

    /// The first document ends in this branch with this fate, and the loop goes on to the second.
    void expectEnd(std::vector<Behaviour> behaviours, const char* branch, Fate fate) {
        sendBoth(std::move(behaviours));
        EXPECT_THAT(branches(), ElementsAre(branch, asObject));
        EXPECT_THAT(fates(), ElementsAre(std::pair(first_, fate), std::pair(second_, Fate::sent)));
        EXPECT_THAT(machine.log->lines(), ::testing::Contains("DEBUG_HARVELSTONE_JSON[SERVER->SDK] {\"second\":true}"));
        EXPECT_THAT(pendingIds(), SizeIs(1)) << "the list has run empty and was refilled";
        EXPECT_THAT(pendingIds(), Not(::testing::Contains(second_)));
    }
    void expectNoAnswer(std::vector<Behaviour> behaviours) {
        expectEnd(std::move(behaviours), asException, Fate::transportFailed);
        EXPECT_THAT(machine.log->lines(),
                    ::testing::Contains("DEBUG_HARVELSTONE_sendAsynchronousRequest Msg the reply has no body"));
    }
    /// Not heard because it is too much, long before a limit of time is reached.
    void expectCutOff(std::vector<Behaviour> behaviours) {
        useLimits({.connect = longerThanATest, .silence = longerThanATest, .total = longerThanATest});
        expectNoAnswer(std::move(behaviours));
    }
    void expectNoObject(std::vector<Behaviour> behaviours) { expectEnd(std::move(behaviours), asNothing, Fate::sent); }

    LoopbackServer server_;
    std::string first_;
    std::string second_;
    std::size_t memoryPeak_ = 0;

  private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, Fate>> fates_;
};

/// Reads the request, then says this again and again, as fast as it is taken, until the client has gone.
Behaviour repeatsForEver(std::string beginning, std::string piece) {
    return [beginning = std::move(beginning), piece = std::move(piece)](WireConnection& connection) {
        connection.readBody();
        connection.send(beginning);
        while (connection.send(piece)) continue;
    };
}

/// The same, slowly: a byte at a time.
Behaviour trickles(std::string beginning) {
    return [beginning = std::move(beginning)](WireConnection& connection) {
        connection.readBody();
        connection.send(beginning);
        while (connection.send("x")) std::this_thread::sleep_for(milliseconds(100));  // the server's slowness itself
    };
}

Behaviour saysOnly(std::string bytes) {
    return [bytes = std::move(bytes)](WireConnection& connection) {
        connection.readBody();
        connection.send(bytes);
        connection.waitForHangUp();
    };
}

Behaviour resetsAfter(std::string bytes) {
    return [bytes = std::move(bytes)](WireConnection& connection) {
        connection.readBody();
        connection.send(bytes);
        connection.reset();
    };
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// ---- Silence and slowness ----

TEST_F(SendLoopAgainstServer, ThatNeverAnswers) { expectNoAnswer({saysOnly("")}); }

TEST_F(SendLoopAgainstServer, ThatFallsSilentInItsHead) { expectNoAnswer({saysOnly("HTTP/1.1 200 OK\r\nContent-Le")}); }

TEST_F(SendLoopAgainstServer, ThatFallsSilentInItsBody) {
    expectNoAnswer({saysOnly("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"retry\":")});
}

TEST_F(SendLoopAgainstServer, ThatSaysABodyAByteAtATime) {
    expectNoAnswer({trickles("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")});
}

TEST_F(SendLoopAgainstServer, ThatSaysAHeadAByteAtATime) { expectNoAnswer({trickles("HTTP/1.1 200 OK\r\nX: ")}); }

TEST_F(SendLoopAgainstServer, ThatIsNotThere) {
    std::string url;
    {
        const LoopbackServer gone;
        url = gone.url();
    }
    SessionManager::sharedInstance().configure({{"targetUri", url}});
    sendBoth({});
    EXPECT_THAT(fates(),
                ElementsAre(std::pair(first_, Fate::transportFailed), std::pair(second_, Fate::transportFailed)));
    EXPECT_THAT(branches(), ElementsAre(asException, asException));
}

// ---- Too much ----

TEST_F(SendLoopAgainstServer, WithHeadersWithoutEnd) {
    expectCutOff({repeatsForEver("HTTP/1.1 200 OK\r\n", "X-More: and more\r\n")});
}

TEST_F(SendLoopAgainstServer, WithOneHeaderWithoutEnd) {
    expectCutOff({repeatsForEver("HTTP/1.1 200 OK\r\nX: ", std::string(65536, 'x'))});
}

TEST_F(SendLoopAgainstServer, WithContinuesWithoutEnd) {
    expectCutOff({repeatsForEver("", "HTTP/1.1 100 Continue\r\n\r\n")});
}

TEST_F(SendLoopAgainstServer, WithTrailersWithoutEnd) {
    expectCutOff(
        {repeatsForEver("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n", "X: more\r\n")});
}

TEST_F(SendLoopAgainstServer, WithAChunkSizeWithoutEnd) {
    expectCutOff({repeatsForEver("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;", std::string(65536, 'x'))});
}

TEST_F(SendLoopAgainstServer, WithABodyWithoutEnd) {
    expectCutOff({repeatsForEver("HTTP/1.1 200 OK\r\n\r\n", std::string(65536, ' '))});
}

TEST_F(SendLoopAgainstServer, WithABodyAByteAboveTheCap) {
    expectCutOff({answers("200 OK", "{}" + std::string(platform::HttpLimits().replyBytes - 1, ' '))});
}

TEST_F(SendLoopAgainstServer, WithABodyOfExactlyTheCap) {
    expectEnd({answers("200 OK", "{}" + std::string(platform::HttpLimits().replyBytes - 2, ' '))}, asObject,
              Fate::sent);
}

TEST_F(SendLoopAgainstServer, WithAMemberOfFiftyMegabytes) {
    expectCutOff({[](WireConnection& connection) {
        connection.readBody();
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 52428816\r\n\r\n{\"retry\":\"");
        const std::string piece(65536, 'x');
        for (int i = 0; i < 800 && connection.send(piece); ++i) continue;
        connection.send("\"}");
    }});
}

/// Each takes some thirty times as much memory as its text. The second document carries them, too.
TEST_F(SendLoopAgainstServer, WithAsManyValuesAsABodyCanHold) {
    changeSession(second_, StaticValues::PARAM_VISIT_NEW(), "N");
    queueFor(second_, StaticValues::CLICK_FILE_PREFIX(), {{"click", 1}});
    std::string body = "{\"" + StaticValues::VISIT_NEW_SERVER_TIME() + "\":[0";
    body += repeated(",0", (platform::HttpLimits().replyBytes - body.size()) / 2 - 1) + "]}";
    expectEnd({answers("200 OK", body)}, asObject, Fate::sent);
    const SentRequest second{
        .request = {}, .body = server_.waitForRequests(2).at(1).body, .queue = nullptr, .completion = nullptr};
    const auto document = second.document();
    const auto& session = *document.dictionary()->at("session").dictionary();
    EXPECT_THAT(*session.at(StaticValues::VISIT_NEW_SERVER_TIME()).list(),
                SizeIs(std::count(body.begin(), body.end(), '0')));
}

TEST_F(SendLoopAgainstServer, WithJsonNestedSixtyThousandDeep) {
    for (const auto& text :
         {repeated("[", 100'000), repeated("{\"a\":", 100'000), repeated("[", 100'000) + repeated("]", 100'000)}) {
        SCOPED_TRACE(text.substr(0, 10));
        SCOPED_TRACE(text.size());
        EXPECT_EQ(platform::parseJsonBody(text), std::nullopt);
    }
    expectNoObject({answers("200 OK", repeated("[", 60'000))});
}

TEST_F(SendLoopAgainstServer, WithJsonNestedAHundredThousandDeepIsAboveTheCap) {
    expectCutOff({answers("200 OK", repeated("[", 100'000) + repeated("]", 100'000))});
}

// ---- Rubbish ----

TEST_F(SendLoopAgainstServer, WithAnEmptyBody) { expectNoObject({answers("200 OK", "")}); }

TEST_F(SendLoopAgainstServer, WithBinaryRubbish) {
    std::string rubbish;
    for (int i = 0; i < 60'000; ++i) rubbish.push_back(static_cast<char>(i * 7919 >> 3));
    expectNoObject({answers("200 OK", rubbish)});
}

TEST_F(SendLoopAgainstServer, WithAGzippedReply) {
    const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xab\xae\x05\x00\x43\xbf\xa6\xa3\x02\x00\x00\x00",
                           22);
    expectNoObject({answers("200 OK", gzip, "Content-Encoding: gzip\r\n")});
}

TEST_F(SendLoopAgainstServer, WithARubbishTransferEncoding) {
    expectNoAnswer({sendsAndCloses("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nno gzip at all")});
}

TEST_F(SendLoopAgainstServer, WithARubbishChunkSize) {
    expectNoAnswer({sendsAndCloses("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n")});
}

TEST_F(SendLoopAgainstServer, WithTextThatIsNoUtf8) { expectNoObject({answers("200 OK", "{\"a\":\"\xFF\xFE\"}")}); }

TEST_F(SendLoopAgainstServer, WithJsonAndMoreBehindIt) { expectNoObject({answers("200 OK", "{}{\"retry\":true}")}); }

TEST_F(SendLoopAgainstServer, WithAPage) {
    expectNoObject({answers("502 Bad Gateway", "<html><body>nginx</body></html>")});
}

TEST_F(SendLoopAgainstServer, WithAList) {
    expectEnd({answers("200 OK", "[{\"retry\":true}]")}, asException, Fate::sent);
}

TEST_F(SendLoopAgainstServer, ThatIsNoHttpServer) {
    expectNoAnswer({sendsAndCloses("220 mail.example.com ESMTP\r\n")});
}

TEST_F(SendLoopAgainstServer, OfAnotherVersionOfHttp) {
    expectNoAnswer({sendsAndCloses("HTTP/9.9 200 OK\r\nContent-Length: 2\r\n\r\n{}")});
}

// ---- Breaking off ----

TEST_F(SendLoopAgainstServer, ThatHangsUpWithoutAnAnswer) { expectNoAnswer({sendsAndCloses("")}); }

TEST_F(SendLoopAgainstServer, ThatResetsInsteadOfAnAnswer) { expectNoAnswer({resetsAfter("")}); }

TEST_F(SendLoopAgainstServer, ThatResetsInTheMiddleOfItsBody) {
    expectNoAnswer({resetsAfter("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"retry\":true")});
}

TEST_F(SendLoopAgainstServer, ThatHangsUpInTheMiddleOfItsBody) {
    expectNoAnswer({sendsAndCloses("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"retry\":true}")});
}

TEST_F(SendLoopAgainstServer, ThatHangsUpInTheMiddleOfAChunk) {
    expectNoAnswer({sendsAndCloses("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nff\r\n{}")});
}

TEST_F(SendLoopAgainstServer, ThatClosesAKeptConnectionBehindOurBackGetsTheDocumentOnANewOne) {
    sendBoth({answers("200 OK", "{}"), resetsAfter("")});

    EXPECT_THAT(fates(), ElementsAre(std::pair(first_, Fate::sent), std::pair(second_, Fate::sent)));
    const auto requests = server_.waitForRequests(3);
    EXPECT_EQ(requests.at(1).connection, 0);
    EXPECT_EQ(requests.at(2).connection, 1);
    EXPECT_EQ(requests.at(1).body, requests.at(2).body) << "the same document, whole";
}

TEST_F(SendLoopAgainstServer, ThatBeganToAnswerOnAKeptConnectionIsNotAskedAgain) {
    sendBoth({answers("200 OK", "{}"), sendsAndCloses("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{")});

    EXPECT_THAT(fates(), ElementsAre(std::pair(first_, Fate::sent), std::pair(second_, Fate::transportFailed)));
    EXPECT_THAT(server_.waitForRequests(2), SizeIs(2));
}

TEST_F(SendLoopAgainstServer, ThatAnswersBeforeItHasReadTheBody) {
    head()->putString("padding", repeated("0123456789abcdef", 100'000));
    expectEnd({[](WireConnection& connection) {
                  connection.send(answerText("200 OK", "{}"));
                  connection.readBody();
              }},
              asObject, Fate::sent);
}

TEST_F(SendLoopAgainstServer, ThatAnswersBeforeItHasReadTheBodyAndHangsUp) {
    std::string padding;
    std::uint32_t noise = 1;
    while (padding.size() < 4 * megabyte) padding += std::to_string(noise = noise * 1664525U + 1013904223U);
    head()->putString("padding", padding);  // hard to compress, so that the body does not fit the socket's buffers
    sendBoth({[](WireConnection& connection) {
        connection.send(answerText("413 Payload Too Large", "{}", "Connection: close\r\n"));
        connection.close();
    }});
    ASSERT_THAT(fates(), SizeIs(2)) << "heard or not, the loop goes on";
    EXPECT_EQ(fates().at(0).second, branches().at(0) == asObject ? Fate::sent : Fate::transportFailed);
    EXPECT_EQ(fates().at(1), std::pair(second_, Fate::sent));
}

// ---- Status, redirects, cookies ----

TEST_F(SendLoopAgainstServer, WithAnyStatusIsJudgedByTheBodyAlone) {
    for (const int status : {200, 201, 202, 203, 206, 226, 300, 301, 302, 303, 305, 307, 308, 400, 401, 403,
                             404, 405, 407, 408, 409, 410, 411, 413, 414, 415, 417, 418, 421, 425, 426, 428,
                             429, 431, 451, 500, 501, 502, 503, 504, 505, 507, 511, 520, 599, 600, 999}) {
        SCOPED_TRACE(status);
        const auto head = sendableHead();
        server_.setScript({answers(std::to_string(status) + " So", "{\"status\":" + std::to_string(status) + "}",
                                   "WWW-Authenticate: Basic realm=\"x\"\r\nRetry-After: 100000\r\n")});
        machine.log->clear();
        send();
        EXPECT_TRUE(OutstandingWork::waitUntilNone(OutstandingWork::Kind::upload, std::chrono::seconds(30)));
        EXPECT_THAT(
            machine.log->lines(),
            ::testing::Contains("DEBUG_HARVELSTONE_JSON[SERVER->SDK] {\"status\":" + std::to_string(status) + "}"));
        EXPECT_THAT(fates(), ::testing::Contains(std::pair(head, Fate::sent)));
    }
    EXPECT_THAT(machine.log->linesStartingWith(asException), IsEmpty());
}

TEST_F(SendLoopAgainstServer, WithAStatusThatHasNoBody) { expectNoObject({answers("204 No Content", "")}); }

TEST_F(SendLoopAgainstServer, ThatSaysOnlyThatItWillAnswer) {
    for (const char* status : {"102 Processing", "103 Early Hints"}) {
        SCOPED_TRACE(status);
        sendableHead();
        if (pendingIds().size() < 2) addNewVisit();
        const auto fatesBefore = fates().size();
        sendBoth({saysOnly("HTTP/1.1 " + std::string(status) + "\r\n\r\n")});
        EXPECT_THAT(branches(), ElementsAre(asException, asObject));
        EXPECT_EQ(fates().at(fatesBefore).second, Fate::transportFailed);
    }
}

TEST_F(SendLoopAgainstServer, ThatSwitchesToAProtocolThatNobodyAskedFor) {
    expectNoAnswer({saysOnly("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n")});
}

TEST_F(SendLoopAgainstServer, ThatRedirectsForEver) {
    expectNoAnswer({6, redirectsTo("/documents")});
    EXPECT_THAT(server_.waitForRequests(7), SizeIs(7)) << "the first and five redirects, then the second document";
}

TEST_F(SendLoopAgainstServer, ThatRedirectsToAFile) { expectNoAnswer({redirectsTo("file:///etc/hostname")}); }

TEST_F(SendLoopAgainstServer, ThatRedirectsToAnAddressWithCredentials) {
    expectNoAnswer({redirectsTo("http://user:secret@127.0.0.1/")});
}

TEST_F(SendLoopAgainstServer, ThatRedirectsToNowhere) { expectNoAnswer({redirectsTo("http://")}); }

TEST_F(SendLoopAgainstServer, ThatRedirectsOnceIsHeardWhereItLeads) {
    expectEnd({redirectsTo("/moved"), answers("200 OK", "{}")}, asObject, Fate::sent);
    EXPECT_EQ(server_.waitForRequests(3).at(1).requestLine(), "POST /moved HTTP/1.1");
}

TEST_F(SendLoopAgainstServer, WithCookiesGetsNoneBack) {
    expectEnd({answers("200 OK", "{}", "Set-Cookie: id=1; Path=/\r\nSet-Cookie: " + repeated("x", 4000) + "=2\r\n")},
              asObject, Fate::sent);
    for (const auto& request : server_.waitForRequests(2)) EXPECT_EQ(request.header("Cookie"), std::nullopt);
}

// ---- Instructions ----

TEST_F(SendLoopAgainstServer, WithInstructionsOfWrongTypesIsHeardAndNotObeyed) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"retry", {"\"true\"", "1", "1.0", "[true]", "{\"a\":true}", "null"}},
        {"traffic_limit_exceeded", {"\"true\"", "1", "[true]", "{}", "null"}},
        {"send_allowed", {"\"false\"", "0", "[false]", "{}", "null"}},
        {"wait_seconds", {"\"60\"", "true", "[60]", "{}", "null"}},
    };
    for (const auto& [member, values] : rows)
        for (const auto& value : values) {
            SCOPED_TRACE(member);
            SCOPED_TRACE(value);
            const auto head = sendableHead();
            server_.setScript({answers("200 OK", "{\"" + member + "\":" + value + "}")});
            send();
            EXPECT_TRUE(OutstandingWork::waitUntilNone(OutstandingWork::Kind::upload, std::chrono::seconds(30)));
            EXPECT_THAT(fates(), ::testing::Contains(std::pair(head, Fate::sent)));
            EXPECT_FALSE(Tracker::sharedInstance().FLAG_OF_TrafficLimitExceeded);
            EXPECT_TRUE(ProfileManager::sharedInstance().shouldSend(/*respectsServerWait=*/true));
        }
}

TEST_F(SendLoopAgainstServer, WithNumbersBeyondReasonIsHeldToTheLongestWait) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"1e308", true}, {"99999999999999999999999", true}, {"-1e308", false}, {"9223372036854775807", true}};
    for (const auto& [wait, isHeld] : rows) {
        SCOPED_TRACE(wait);
        sendableHead();
        server_.setScript({answers("200 OK", R"({"wait_seconds":)" + wait + "}")});
        send();
        EXPECT_TRUE(OutstandingWork::waitUntilNone(OutstandingWork::Kind::upload, std::chrono::seconds(30)));
        EXPECT_EQ(ProfileManager::sharedInstance().shouldSend(/*respectsServerWait=*/true), !isHeld);
        machine.clock->advance(longestWait - 1);
        EXPECT_EQ(ProfileManager::sharedInstance().shouldSend(/*respectsServerWait=*/true), !isHeld);
        machine.clock->advance(2);
        EXPECT_TRUE(ProfileManager::sharedInstance().shouldSend(/*respectsServerWait=*/true));
    }
}

/// Its time is kept as it came, and must do no harm in the documents that carry it.
TEST_F(SendLoopAgainstServer, WithAServerTimeOfAnyKindAndDepthDoesNotStopTheLoop) {
    const auto deep = repeated("[", 511) + repeated("]", 511);
    for (const auto& time : {std::string("{\"a\":[1,null]}"), std::string("\"") + repeated("x", 60'000) + "\"", deep}) {
        SCOPED_TRACE(time.substr(0, 20));
        for (const bool carriesIt : {false, true}) {
            const auto id = sendableHead();
            changeSession(id, StaticValues::PARAM_VISIT_NEW(), carriesIt ? "N" : "Y");
            queueFor(id, StaticValues::CLICK_FILE_PREFIX(), {{"click", 1}});
            server_.setScript({answers("200 OK", "{\"" + StaticValues::VISIT_NEW_SERVER_TIME() + "\":" + time + "}")});
            send();
            EXPECT_TRUE(OutstandingWork::waitUntilNone(OutstandingWork::Kind::upload, std::chrono::seconds(30)));
            EXPECT_THAT(fates(), ::testing::Contains(std::pair(id, Fate::sent)));
        }
    }
    EXPECT_THAT(machine.log->linesStartingWith(asException), IsEmpty());
}

/// The real wait of a second for the repeat is what is tested.
TEST_F(SendLoopAgainstServer, ThatAsksForARepeatForEverGetsEachDocumentThreeTimes) {
    server_.setScript({answers("200 OK", "{\"retry\":true}")});
    send();
    EXPECT_TRUE(OutstandingWork::waitUntilNone(OutstandingWork::Kind::upload, std::chrono::seconds(60)));

    EXPECT_THAT(fates(),
                ElementsAre(std::pair(first_, Fate::retriesExhausted), std::pair(second_, Fate::retriesExhausted)));
    EXPECT_THAT(server_.waitForRequests(6), SizeIs(6));
}

// ---- Immediate sends: one line, and nothing else happens ----

TEST_F(SendLoopAgainstServer, ThatNeverAnswersAnImmediateSendCostsOneLine) {
    server_.setScript({saysOnly("")});
    machine.log->clear();
    manager().sendClickDataImmediately({{"click", 1}});
    manager().sendGoalDataImmediately({{"goal", 1}});
    EXPECT_TRUE(OutstandingWork::waitUntilNone(OutstandingWork::Kind::upload, std::chrono::seconds(30)));

    for (const auto* kind : {"CLICK", "GOAL"})
        EXPECT_THAT(
            machine.log->lines(),
            ::testing::Contains("DEBUG_HARVELSTONE_JSON_" + std::string(kind) +
                                "_DATA_sendAsynchronousRequest ( failCheck CATCH BLOCK ) : an Exception occurred."));
    EXPECT_THAT(fates(), IsEmpty());
    EXPECT_THAT(pendingIds(), ElementsAre(first_, second_));
}

TEST_F(SendLoopAgainstServer, WithRubbishForAnImmediateSendCostsOneLine) {
    server_.setScript({answers("200 OK", repeated("[", 60'000))});
    machine.log->clear();
    manager().sendClickDataImmediately({{"click", 1}});
    EXPECT_TRUE(OutstandingWork::waitUntilNone(OutstandingWork::Kind::upload, std::chrono::seconds(30)));

    EXPECT_EQ(machine.log->lines().back(), "DEBUG_HARVELSTONE_JSON_CLICK_DATA[SERVER->SDK] jsonDict is nil");
    EXPECT_THAT(pendingIds(), ElementsAre(first_, second_));
}

// ---- Addresses that are refused where the send is started ----

TEST_F(SendLoopAgainstServer, OrAnAddressThatIsNoneEndsTheSendBeforeAnythingIsSent) {
    using std::string_literals::operator""s;
    MAX_RETRY_COUNT_FOR_SENDDOCUMENT = 100;
    const auto place = server_.url().substr(std::string("http://").size());
    for (const auto& uri : {""s, "ftp://" + place, "file:///etc/hostname"s, "gopher://" + place, "javascript:alert(1)"s,
                            "http://user:secret@" + place, "http://user@" + place, "http://" + place + "\r\nCookie: a",
                            "http://" + place + "\x01", "http://" + place + "\0hidden"s, "http://" + place + " ",
                            "http:///documents"s, "//" + place, "http://127.0.0.1:99999/"s}) {
        SCOPED_TRACE(uri);
        SessionManager::sharedInstance().configure({{"targetUri", uri}});
        const auto lines = linesOfAPass();
        EXPECT_EQ(lines.back(), "DEBUG_HARVELSTONE_JSON : an Exception occurred.");
        EXPECT_EQ(headId(), first_);
        EXPECT_EQ(uploadsUnderWay(), 0U) << "no completion will come";
    }
    EXPECT_EQ(server_.connectionCount(), 0);
    EXPECT_THAT(fates(), IsEmpty());
}

}  // namespace
}  // namespace harvelstone::testing
