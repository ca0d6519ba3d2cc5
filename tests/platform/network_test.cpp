#include "platform/sysdb.h"
#include "platform/vantrel.h"
#include "tests/fakes/private_root.h"
#include "tests/platform/support.h"

#include <gmock/gmock.h>

#include <map>

namespace {

// Replaces ping by one that notes its arguments and fails before the answer-th time.
void ping_answers_at(int answer) {
    write_text("/tmp/pings", "");
    write_stub("ping", "echo \"$@\" >> /tmp/pings; test $(wc -l < /tmp/pings) -ge " + std::to_string(answer));
}

Json::Value parsed(const std::string &text) {
    Json::Value value;
    write_text("/tmp/value", text);
    EXPECT_EQ(read_json_file("/tmp/value", value), 0);
    return value;
}

} // namespace

TEST(PingTest, HearsAHostThatAnswers) {
    EXPECT_EQ(ping_test(2, "127.0.0.1"), 0);
    EXPECT_EQ(ping_test(3, "localhost"), 0);
}

TEST(PingTest, FailsForAHostThatCannotBeReached) {
    EXPECT_NE(ping_test(2, "192.0.2.1"), 0);
    EXPECT_NE(ping_test(2, "no-such-host.invalid"), 0);
}

TEST(PingTest, WorksWithBusyBoxToo) {
    const missing_command ping("ping");
    write_stub("ping", "exec busybox ping \"$@\"");
    EXPECT_EQ(ping_test(2, "127.0.0.1"), 0);
    EXPECT_NE(ping_test(2, "192.0.2.1"), 0);
}

TEST(PingTest, IsDoneAtTheFirstAnswer) {
    const missing_command ping("ping");
    ping_answers_at(2);
    EXPECT_EQ(ping_test(3, "192.0.2.1"), 0);
    EXPECT_EQ(read_text("/tmp/pings"), "-c 1 -W 2 192.0.2.1\n-c 1 -W 2 192.0.2.1\n");
}

TEST(PingTest, GivesUpAfterCount) {
    const missing_command ping("ping");
    ping_answers_at(4);
    EXPECT_NE(ping_test(3, "192.0.2.1"), 0);
    EXPECT_NE(ping_test(0, "192.0.2.1"), 0);
}

TEST(PingTest, RunsNoShellAndTakesNoOptions) {
    EXPECT_NE(ping_test(1, "127.0.0.1; touch /tmp/shell"), 0);
    EXPECT_NE(ping_test(1, "$(touch /tmp/shell)"), 0);
    EXPECT_FALSE(file_exists("/tmp/shell"));
    const missing_command ping("ping");
    ping_answers_at(1);
    EXPECT_NE(ping_test(1, "-h"), 0);
    EXPECT_NE(ping_test(1, ""), 0);
    EXPECT_EQ(read_text("/tmp/pings"), "");
}

TEST(PingTest, FailsWithoutPing) {
    const missing_command ping("ping");
    EXPECT_NE(ping_test(1, "127.0.0.1"), 0);
}

TEST(IotHost, IsThatOfTheSimInUse) {
    const Json::Value iot =
        parsed(R"({"host_sim1": "one.example", "host_sim2": "two.example", "host": "any.example"})");
    EXPECT_EQ(get_iot_url_sim1_or_sim2_from_config(iot), "one.example") << "no SIM known";
    sysdb_namedb_write_int(nullptr, "SYS", "SIM_IN_USE", 2, 0);
    EXPECT_EQ(get_iot_url_sim1_or_sim2_from_config(iot), "two.example");
    sysdb_namedb_write_int(nullptr, "SYS", "SIM_IN_USE", 1, 0);
    EXPECT_EQ(get_iot_url_sim1_or_sim2_from_config(iot), "one.example");
}

TEST(IotHost, IsTheCommonOneWhereTheSimHasNone) {
    EXPECT_EQ(get_iot_url_sim1_or_sim2_from_config(parsed(R"({"host_sim1": "", "host": "any.example"})")),
              "any.example");
    EXPECT_EQ(get_iot_url_sim1_or_sim2_from_config(parsed(R"({"host": "any.example"})")), "any.example");
}

TEST(IotHost, IsEmptyWhenNoneIsConfigured) {
    for (const char *text : {"{}", "null", "[]", "5", R"("text")", R"({"host": 5})", R"({"host": ""})"})
        EXPECT_EQ(get_iot_url_sim1_or_sim2_from_config(parsed(text)), "") << text;
}

TEST(IotHost, IsBare) {
    for (const auto &[url, host] :
         std::map<std::string, std::string>{{"cloud.example", "cloud.example"},
                                            {"https://cloud.example", "cloud.example"},
                                            {"http://cloud.example:8080/api/v2/?x=1#y", "cloud.example"},
                                            {"cloud.example/path", "cloud.example"},
                                            {"cloud.example:443", "cloud.example"},
                                            {" cloud.example \n", "cloud.example"},
                                            {"https://user:secret@cloud.example:1/", "cloud.example"},
                                            {"192.0.2.7:80", "192.0.2.7"},
                                            {"https://[2001:db8::1]:443/", "2001:db8::1"},
                                            {"[2001:db8::1", "2001:db8::1"},
                                            {"2001:db8::1", "2001:db8::1"},
                                            {"https://", ""},
                                            {"//", ""}}) {
        Json::Value iot;
        iot["host"] = url;
        EXPECT_EQ(get_iot_url_sim1_or_sim2_from_config(iot), host) << url;
    }
}
