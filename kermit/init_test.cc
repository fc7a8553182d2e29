#include "kermit/init.h"

#include <gtest/gtest.h>

#include "kermit/attributes.h"

namespace quaylink::kermit {
namespace {

// What two offers settle for, from this side's point of view.
TEST(KermitInitTest, SettlesWhatBothSidesCanDo) {
  InitFields own = OwnOffer(false);
  InitFields plain;  // an old Kermit: nothing but the basic fields
  InitFields short_only = own;
  short_only.long_packets = false;
  short_only.maxl = 60;
  InitFields no_windows = own;
  no_windows.windows = false;
  InitFields small = own;
  small.window = 4;
  small.maxlx = 1000;
  small.chkt = 2;
  InitFields wants_qbin = plain;
  wants_qbin.qbin = '&';
  struct Case {
    const char* what;
    InitFields theirs;
    int check;
    int window;
    size_t room;
    uint8_t qbin;
    uint8_t rept;
  };
  const Case cases[] = {
      {"an old Kermit", plain, 1, 1, 80 - 3, 0, 0},
      {"short packets only", short_only, 3, 31, 60 - 5, 0, '~'},
      {"no windows", no_windows, 3, 1, kMaxLongPacket - 8, 0, '~'},
      {"smaller window, packets, check", small, 1, 4, 1000 - 6, 0, '~'},
      {"8th-bit prefixing asked", wants_qbin, 1, 1, 77, '&', 0},
  };
  for (const Case& c : cases) {
    Session s = Settle(own, ParseInit(EncodeInit(c.theirs)), false);
    EXPECT_EQ(s.check, c.check) << c.what;
    EXPECT_EQ(s.window, c.window) << c.what;
    EXPECT_EQ(s.send_room, c.room) << c.what;
    EXPECT_EQ(s.out.qbin, c.qbin) << c.what;
    EXPECT_EQ(s.in.qbin, c.qbin) << c.what;
    EXPECT_EQ(s.out.rept, c.rept) << c.what;
  }
}

// On a 7-bit line this side asks for 8th-bit prefixing and prefixes every
// control byte; a peer that only agrees gets it, one that refuses does not.
TEST(KermitInitTest, SevenBitLineAsksForTheEighthBitPrefix) {
  InitFields own = OwnOffer(true);
  EXPECT_EQ(own.qbin, '&');
  InitFields agrees;
  agrees.qbin = 'Y';
  InitFields refuses;
  refuses.qbin = 'N';
  Session with = Settle(own, agrees, true);
  EXPECT_EQ(with.out.qbin, '&');
  EXPECT_TRUE(with.out.every_control);
  EXPECT_EQ(Settle(own, refuses, true).out.qbin, 0);
}

// As the receiving side, the answer takes the sender's check type and
// repeat prefix.
TEST(KermitInitTest, TheAnswerFollowsTheSender) {
  InitFields sender;
  sender.chkt = 2;
  sender.rept = '~';
  sender.qbin = '&';
  InitFields answer = Answer(OwnOffer(false), sender);
  EXPECT_EQ(answer.chkt, 2);
  EXPECT_EQ(answer.rept, '~');
  Session s = Settle(answer, sender, false);
  EXPECT_EQ(s.check, 2);
  EXPECT_EQ(s.out.qbin, '&');
}

TEST(KermitInitTest, AMissingOrBrokenOfferMeansTheDefaults) {
  for (const char* data : {"", "!", "\x7F\x7F\x7F"}) {
    InitFields f = ParseInit(data);
    EXPECT_EQ(f.chkt, 1) << data;
    EXPECT_FALSE(f.long_packets) << data;
    EXPECT_EQ(f.eol, '\r') << data;
    EXPECT_GE(f.maxl, 10) << data;
  }
}

TEST(KermitAttributesTest, RoundTripAndTheResumeAnswer) {
  Attributes a;
  a.length = 123456789;
  a.mtime = 946782245;  // 2000-01-02 03:04:05 UTC
  a.text = true;
  a.resume = true;
  std::string data = EncodeAttributes(a);
  EXPECT_NE(data.find("#120000102 03:04:05"), std::string::npos);
  EXPECT_NE(data.find("!&120564"), std::string::npos);
  Attributes back = ParseAttributes(data);
  EXPECT_EQ(back.length, a.length);
  EXPECT_EQ(back.kilobytes, 120564u);
  EXPECT_EQ(back.mtime, a.mtime);
  EXPECT_TRUE(back.text);
  EXPECT_TRUE(back.resume);
  EXPECT_FALSE(ParseAttributes("\"\"B8").text);
  EXPECT_EQ(ResumeAnswer(30000), "1%30000");  // as another Kermit answers a RESEND
  EXPECT_EQ(ResumeAt(ResumeAnswer(4096)), 4096u);
  EXPECT_EQ(ResumeAt("Y1%30000"), 30000u);
  EXPECT_EQ(ResumeAt("Y"), std::nullopt);
  EXPECT_EQ(ResumeAt("N"), std::nullopt);
  // Broken attributes are passed over, not read past their end.
  Attributes broken = ParseAttributes("1~12");
  EXPECT_FALSE(broken.length.has_value());
  EXPECT_EQ(ParseDate("20001399 00:00:00"), 0);
}

}  // namespace
}  // namespace quaylink::kermit
