/*
 * Checks the exact bytes a Screen writes for text, for messages and to its log, with a raw
 * terminal and without, and the wording of rates and amounts. The byte order matters here, because
 * erasing a progress line and starting a fresh line are visible only in it.
 */
#include "remote/screen.h"

#include <gtest/gtest.h>

#include "tests/support/captured_screen.h"

namespace quaylink::remote {
namespace {

TEST(Screen, DropsFlowControlAndClearsOnAFormFeedOnlyOnARawTerminal) {
  struct Case {
    bool raw;
    const char* shown;
  } cases[] = {{true, "a\x1b[H\x1b[2Jb\r\n"}, {false, "a\fb\r\n"}};
  for (const Case& c : cases) {
    SessionOptions options;
    options.raw_terminal = c.raw;
    CapturedScreen captured(options);
    captured.screen().Text("\x13");  // alone: nothing to show
    // The literal is split after \x13 because a following "b" would be taken as another hex digit.
    captured.screen().Text(
        "a\x11\f\x13"
        "b\r\n");
    EXPECT_EQ(captured.text(), c.shown) << c.raw;
  }
}

TEST(Screen, MessagesEraseTheProgressLineAndEndAsTheTerminalWants) {
  SessionOptions options;
  options.raw_terminal = true;
  options.live_progress = true;
  CapturedScreen captured(options);
  captured.screen().Progress("sending a: 1 of 2 bytes");
  captured.screen().Message("sent a");
  captured.screen().Message("done");
  // The first message erases the progress line with "\r\x1b[K"; the second finds none and starts
  // at once.
  EXPECT_EQ(captured.messages(),
            "\rsending a: 1 of 2 bytes\x1b[K\r\x1b[Kquaylink-term: sent a\r\n"
            "quaylink-term: done\r\n");

  CapturedScreen plain;
  plain.screen().Progress("not shown: standard error is no terminal");
  plain.screen().Ask("file? ");
  plain.screen().Echo("not shown: a cooked terminal echoes itself");
  plain.screen().Answered();
  // No line end comes before the question, since nothing has been shown yet and the cursor counts
  // as being at a line start.
  EXPECT_EQ(plain.messages(), "quaylink-term: file? \n");
}

TEST(Screen, OwnLinesStartFreshTheHintOutlivesAClearAndTheLogGetsBoth) {
  SessionOptions options;
  options.raw_terminal = true;
  CapturedScreen captured(options);
  std::FILE* log = std::tmpfile();
  captured.screen().set_log(fileno(log));
  captured.screen().set_hint("hint");
  // Two clears in a row show the hint once, after the second.
  captured.screen().Text("\f\fWelcome\r\n\rC:\\>");
  captured.screen().Message("sent a");  // after the prompt: a line of its own
  captured.screen().Text("dir\r\n");
  captured.screen().Message("at a line start already");
  captured.screen().Note("[received a, 1 bytes]");
  // Leaves the cursor behind a prompt, so the first Leave() has a line to end.
  captured.screen().Text("\rC:\\>");
  captured.screen().Leave();
  captured.screen().Leave();  // once on a fresh line, nothing more
  EXPECT_EQ(captured.text(), "\x1b[H\x1b[2J\x1b[H\x1b[2Jhint\r\nWelcome\r\n\rC:\\>dir\r\n\rC:\\>");
  EXPECT_EQ(captured.messages(),
            "\r\nquaylink-term: sent a\r\nquaylink-term: at a line start already\r\n\r\n");
  std::string logged(4096, '\0');
  // pread() at offset 0 reads from the start, although the writes have moved the file's offset to
  // its end.
  logged.resize(static_cast<size_t>(pread(fileno(log), logged.data(), logged.size(), 0)));
  std::fclose(log);
  // The log holds the form feeds as received and the note, but not the hint, and its messages end
  // in "\n" despite the raw terminal.
  EXPECT_EQ(logged,
            "\f\fWelcome\r\n\rC:\\>quaylink-term: sent a\ndir\r\n"
            "quaylink-term: at a line start already\n[received a, 1 bytes]\n\rC:\\>");
}

TEST(Screen, MessageTexts) {
  EXPECT_EQ(AmountText(2000, 2.0), "2000 bytes in 2.000 s (1.0 kB/s)");
  // 0.0005 s is below the 0.1 s from which a rate is given.
  EXPECT_EQ(AmountText(34, 0.0005), "34 bytes in 0.001 s");  // no "68.0 kB/s"
  EXPECT_EQ(RateText(1, 0.0), "2.0 kB/s");                   // no division by zero
  // Slow lines in bytes a second: DOWNLOAD with the default poll time-out.
  EXPECT_EQ(RateText(400, 10.0), "40 B/s");
  EXPECT_EQ(RateText(0, 3.0), "0 B/s");
  EXPECT_EQ(RateText(999, 1.0), "999 B/s");
  // 9996 bytes in 10 s are 999.6 B/s, just above the 999.5 at which the unit changes.
  EXPECT_EQ(RateText(9996, 10.0), "1.0 kB/s");  // never "1000 B/s"
  EXPECT_EQ(ProgressRate(400, 10.0, 1.9), "40 B/s");
  // The limit of 2.0 s is itself stalled; 1.9 s above is not.
  EXPECT_EQ(ProgressRate(400, 10.0, 2.0), "stalled");
  EXPECT_EQ(ProgressRate(4000000, 10.0, 60.0), "stalled");
  // Split literals again, as "b" and "c" are hex digits; the byte 0xE9 must come through
  // unchanged.
  EXPECT_EQ(Printable("a\x01"
                      "b\x7f"
                      "c\xe9"),
            "a?b?c\xe9");
}

}  // namespace
}  // namespace quaylink::remote
