/*
 * Compares the chat request body byte for byte with the expected JSON. QJsonObject writes its keys
 * in sorted order, which makes such a comparison possible.
 */
#include "service/OpenAIClient.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace pevrix;

TEST(ChatStreamBody, MessagesImagesAndEffort) {
    const QList<ChatMessage> messages{
        {"system", "Be brief.", std::nullopt},
        {"user", "What is this?", QString("QUJD")},
        {"assistant", "", std::nullopt},
    };
    struct Case {
        std::optional<QString> effort;
        const char *expected;
    };
    // A message with an image turns its content into a list of text and image parts; the others
    // keep a plain string, even an empty one. The text goes in for %1 below, and reasoning_effort
    // appears only when an effort is given.
    const char *wire =
        R"("messages":[{"content":"Be brief.","role":"system"},)"
        R"({"content":[{"text":"What is this?","type":"text"},)"
        R"({"image_url":{"detail":"high","url":"data:image/jpeg;base64,QUJD"},"type":"image_url"}],)"
        R"("role":"user"},{"content":"","role":"assistant"}])";
    for (const Case &c :
         {Case{std::nullopt, R"({%1,"model":"gpt-x","stream":true})"},
          Case{QString("medium"), R"({%1,"model":"gpt-x","reasoning_effort":"medium","stream":true})"}}) {
        const QByteArray body = OpenAIClient::requestBody("gpt-x", messages, c.effort);
        EXPECT_EQ(body, QString(c.expected).arg(wire).toUtf8());
    }
    // The model is sent even when empty, and no message still means an empty list.
    EXPECT_EQ(OpenAIClient::requestBody("", {}, std::nullopt), R"({"messages":[],"model":"","stream":true})");
}
