// A wait of the client held by a nested event loop past the end of its
// count-down, as a box the user opens from a menu while the server is asked
// for its verdict on a message: what came meanwhile is taken, the message
// goes once; only a wait that ended with nothing is a time-out.
#include "sending/smtp_client.h"
#include "smtp_test_server.h"
#include "held_loop.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

enum TWhen { wNever, wOnceHeld, wOnceRunOut };

struct THeldCase {
    const char* Name;
    std::string Verdict;  // the server's answer to the end of the message
    TWhen When;           // when the server gives it
};

void PrintTo(const THeldCase& c, std::ostream* os) { *os << c.Name; }

class HeldWaitTest : public testing::TestWithParam<THeldCase> {};

TEST_P(HeldWaitTest, WhatCameIsTakenANoAnswerTimesOut) {
    const THeldCase& c = GetParam();
    TScriptServer server(std::vector<TScriptServer::TScript>{{"220 hi"}});
    // The verdict on the message waits for the test.
    server.Responder = [&](const std::string& line) -> std::string {
        if (line == "<data>") return "!silent";
        if (line == "DATA") return "354 go";
        return "250 ok";
    };
    TSPAM client;
    TSmtpSetup setup;
    setup.Server = "127.0.0.1";
    setup.Port = server.Port();
    setup.Sender = "shop@example.org";
    setup.TimeOut = 2;
    client.Setup(setup);
    client.MaxTry = c.When == wNever ? 1 : 3;
    int retries = 0;
    client.OnRetry = [&](int, const std::string&) { ++retries; };

    // Opened while the client waits on the server that has the whole
    // message; the server answers once the box is up, or once the
    // count-down has run out; the box closes when both the count-down has
    // run out and the answer is in the client's hands.
    const auto messages = [&] { return std::count(server.Received.begin(), server.Received.end(), "<data>"); };
    bool answered = false;
    THeldLoop box([&] { return client.Counter().Running() && messages() == 1; },
                  [&] {
                      const bool ranOut = client.Counter().Expired;
                      if (!answered && (c.When == wOnceHeld || (c.When == wOnceRunOut && ranOut))) {
                          answered = true;
                          server.Answer(c.Verdict);
                      }
                      return ranOut && (c.When == wNever || client.BytesBuffered() > 0);
                  });

    QByteArray bytes = "Subject: promo\r\n\r\nBonjour\r\n";
    QBuffer message(&bytes);
    message.open(QIODevice::ReadOnly);
    TSmtpAddressList to{{"ann@example.org"}};
    if (c.When != wNever) {
        EXPECT_NO_THROW(client.Send(to, message));
        EXPECT_EQ(to[0].State, asSent);
    } else {
        // A dead server is still given up.
        EXPECT_THROW(client.Send(to, message), ESpamError);
        EXPECT_EQ(client.LastErrorCode, seTimedOut);
        EXPECT_EQ(to[0].State, asFailed);
    }
    client.Close();
    EXPECT_TRUE(box.Closed);
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(messages(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldWaitTest,
    testing::Values(THeldCase{"VerdictBeforeTheCountDownEnds", "250 stored", wOnceHeld},
                    // Late for the time-out, but in before the box closed: no
                    // time-out was raised yet, and the server has the message.
                    THeldCase{"VerdictAfterTheCountDownEnds", "250 stored", wOnceRunOut},
                    THeldCase{"MultiLineVerdict", "250-queued\r\n250 stored as 7", wOnceHeld},
                    THeldCase{"NoVerdict", "", wNever}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
