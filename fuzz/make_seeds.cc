// Writes the seed corpus of the fuzz targets into the folder named by its
// argument (fuzz/corpus): settings files, definition texts and command lines
// as the program meets them, uploads framed by quaylink-term's own frame
// writer, and downloads as the server itself sends them.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/server_state.h"
#include "fuzz/fuzz_tree.h"
#include "kermit/packet.h"
#include "modem/xmodem.h"
#include "modem/zmodem.h"
#include "remote/frame_sender.h"
#include "shell/command_loop.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_platform.h"
#include "transfer/format.h"

namespace quaylink::fuzzing {
namespace {

// Set by main before the first seed is written; each Seed call builds its path from it.
std::string corpus;

void Seed(const std::string& target, const std::string& name, const std::string& content) {
  std::string dir = corpus + "/" + target;
  // The result is not looked at, since the folder is there already from the target's second seed
  // on. Just one level is made, so the corpus folder itself must exist beforehand.
  mkdir(dir.c_str(), 0755);
  WriteHostFile(dir + "/" + name, content);
}

// A frame as quaylink-term's --put sends it.
std::string PutFrame(const std::string& name, const std::string& data) {
  return transfer::Header(name) + remote::PlainData(data) + transfer::FileEnd();
}

// The upload target's first byte: the current directory it picks.
std::string In(char directory) {
  return std::string(1, directory);
}

// The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
std::string EveryByte() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// What the server sends for `typed`, a DOWNLOAD among it; polls find nothing.
std::string ServerOutput(const std::string& typed) {
  FuzzTree& tree = FuzzTree::Get();
  // Makes the fixed tree afresh, so that a seed does not depend on the sessions run before it.
  tree.ResetDrives();
  FuzzServer server(tree);
  testing::ScriptedPort& line = *server.line;
  // The run of empty polls keeps "quit" from arriving while a download is still looking for input;
  // "quit" then ends the loop. The result is the whole output of the session, text around the
  // frames included.
  line.Input(typed).Nothing(100000).Input("quit\r");
  server.RunCommandLoop();
  tree.CheckNoMarker(line.Output(), "a seed");
  return line.Output();
}

void SettingsSeeds() {
  Seed("settings", "defaults.ini",
       "[Comport]\r\nPort=2\r\nSpeed=2400\r\nParity=N\r\nBits=8\r\n\r\n"
       "[General]\r\nInitialdirectory=C:\\\r\n");
  // Speed is given in hexadecimal: 0x2580 is 9600.
  Seed("settings", "posix.ini",
       "; Quaylink on a Linux PC\n[Comport]\nPort=1\nSpeed=0x2580\nParity=E\nBits=7\n"
       "Polltimeout=0\n[General]\nInitialdirectory=\"D:\\work\"\n[Drives]\nC=/srv/c\n"
       "D='/srv/d'\n[Devices]\nCOM1=/dev/ttyS0\n");
  // A byte order mark, blanks around names, signs, and PORT and port as equal names, of which the
  // first wins: $1F, or 31. -2147483648 is the lowest value the integer rules take.
  Seed("settings", "odd.ini",
       "\xEF\xBB\xBF  [ comport ]\t\nPORT = $1F\n port=3\nSpeed=  -2147483648\nBits=+8\n"
       "[Comport]\nPort=9\n[General\nInitialdirectory=c:\\a b\\\n=novalue\nnokey\n");
  // Values at and past the bounds: 4294967295 and 2147483648 exceed the highest decimal,
  // 2147483647, while 0xFFFFFFFF is taken as the bit pattern of -1. The 1100 letters of Parity
  // exceed the 1023 bytes a value may have.
  Seed("settings", "limits.ini",
       "[Comport]\nSpeed=4294967295\nBits=0xFFFFFFFF\nPolltimeout=-1\nPort=2147483648\n"
       "Parity=" +
           std::string(1100, 'N') + "\n");
}

void DefinitionSeeds() {
  Seed("comm_definition", "default", "baud=2400 parity=N data=8 stop=1");
  Seed("comm_definition", "slow", "baud=110 parity=e data=7");
  Seed("comm_definition", "everything",
       "BAUD=19200,Parity=M,data=5,stop=1.5\txon=on octs=off odsr=on idsr=off to=on dtr=hs "
       "rts=tg");
  // The length is given because the text holds a zero byte: 16 characters, the zero, then 8 more
  // make 25. Without it the string would end after "stop=2".
  Seed("comm_definition", "nul", std::string("baud=9600 stop=2\0parity=x", 25));
  Seed("comm_definition", "bad", "baud=2400 parity=N data=9 stop=1");
}

void CommandLoopSeeds() {
  Seed("command_loop", "help", "help\r \r?\r\r");
  Seed("command_loop", "dir", "dir\r\r\r\rchdir sub\rdir\r\x1bR");
  Seed("command_loop", "list", "list readme.txt\rlist \\sub\\file_link\rlist data.bin\r\r\r");
  Seed("command_loop", "copy", "copy readme.txt copy.txt\rlist copy.txt\rcopy data.bin sub\\d\r");
  Seed("command_loop", "rename",
       "rename readme.txt new.txt\rrename sub moved\rchdir moved\rrename \\inlink \\l2\rdir\r");
  Seed("command_loop", "erase", "erase ro.txt\rdelete data.bin\rerase sub\\inner.txt\rdir\r");
  Seed("command_loop", "chdev", "chdev d\rdir\rchdir d_to_c\rlist inner.txt\rchdev c\rchdir\r");
  Seed("command_loop", "download", "download readme.txt\r\x13\x11xy\rdownload sub\\*\r");
  Seed("command_loop", "upload",
       "upload\r" + PutFrame("up.txt", "uploaded\r\n") + "list up.txt\rdir\r");
  // Goes through the fixed tree's links that lead outside (a file, an absolute folder, a relative
  // one) and then climbs with more ".." than there are folders.
  Seed("command_loop", "outside",
       "list out_file\rchdir out_dir\rdir\rcopy \\sub\\out_rel\\x a\rchdir ..\\..\\..\rdir\r");
  Seed("command_loop", "quit", "cls\r\x1b[Ax\x7f\x7fquit\r");
}

void UploadSeeds() {
  Seed("upload", "plain", In(0) + PutFrame("file.txt", "hello\r\nworld\r\n"));
  Seed("upload", "every_byte", In(1) + PutFrame("every.bin", EveryByte()));
  std::string escaped;
  // The cast keeps bytes from 0x80 up positive where char is signed.
  for (char c : EveryByte()) escaped += transfer::EscapedByte(static_cast<uint8_t>(c));
  Seed("upload", "escaped", In(2) + transfer::Header("esc.bin") + escaped + transfer::FileEnd());
  Seed("upload", "paths", In(3) + PutFrame("docs/..\\sub\\x.txt", "x") + PutFrame("y", "y"));
  // Noise and a header cut after seven characters come before two whole frames, so the receiver
  // has to find its place again. ro.txt is the read-only file of the fixed tree.
  Seed("upload", "refused",
       In(0) + "junk\x1bX" + transfer::Header("a.txt").substr(0, 7) + "\x1bQ" +
           PutFrame("ro.txt", "no") + PutFrame("b.txt", "ok"));
  // The data alone is 300 bytes, so a cut at 200 leaves a file whose end does not arrive.
  Seed("upload", "cut_short", In(1) + PutFrame("long.txt", std::string(300, 'L')).substr(0, 200));
}

void FrameReceiverSeeds() {
  Seed("frame_receiver", "one_file", ServerOutput("download readme.txt\r"));
  Seed("frame_receiver", "batch", ServerOutput("download *\r"));
  Seed("frame_receiver", "listing_then_file",
       ServerOutput("dir\r\x1bR") + ServerOutput("download data.bin\r"));
  // exists.txt and link.txt are already in the target's download folder, so these names collide.
  // The last literals are split because F is a hexadecimal digit: "\x1bF" would be read as one
  // escape instead of ESC and F.
  Seed("frame_receiver", "odd_names",
       PutFrame("../up.txt", "a") + PutFrame("exists.txt", "b") + PutFrame("link.txt", "c") +
           PutFrame("", "d") + PutFrame("x\\y:z", "e") + transfer::Header("bad").substr(0, 5) +
           "\x1b\x1bN" +
           "t\x1b"
           "F" +
           transfer::BatchEnd());
}

}  // namespace
}  // namespace quaylink::fuzzing

namespace quaylink::fuzzing {
namespace {

// A ZMODEM sender's side of one file: offer, data in two subpackets, end of
// file; then the session's end.
std::string ZmodemFile(const std::string& name, const std::string& data, uint8_t f0) {
  modem::ZEncoder encoder;
  // The zero byte after the name is built as a string of its own, because appending the literal
  // "\0" would add nothing. The size follows as decimal text, and a second zero closes the block.
  std::string info = name + std::string(1, '\0') + std::to_string(data.size()) + " 0";
  info.push_back('\0');
  auto bytes = [](const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
  };
  std::string out = encoder.BinaryHeader(modem::ZHeader::Flags(modem::kZfile, f0), true);
  encoder.AppendSubpacket(&out, bytes(info), info.size(), modem::kZcrcw, true);
  out += encoder.BinaryHeader(modem::ZHeader::At(modem::kZdata, 0), true);
  // The first half is rounded down: 8 bytes give 4 and 4, but a single byte gives an empty first
  // subpacket and one byte in the second.
  std::string first = data.substr(0, data.size() / 2), rest = data.substr(data.size() / 2);
  // ZCRCG tells the receiver that more data follows at once, and ZCRCE closes the frame. The
  // end-of-file header after it carries the offset reached, which is the size of the data.
  encoder.AppendSubpacket(&out, bytes(first), first.size(), modem::kZcrcg, true);
  encoder.AppendSubpacket(&out, bytes(rest), rest.size(), modem::kZcrce, true);
  out += encoder.BinaryHeader(modem::ZHeader::At(modem::kZeof, static_cast<uint32_t>(data.size())),
                              true);
  return out;
}

// A YMODEM sender's side of one file.
std::string YmodemFile(const std::string& name, const std::string& data) {
  std::string header = name + std::string(1, '\0') + std::to_string(data.size());
  // Block 0 is filled with zeros to 128 bytes; name, zero and size must fit in it, since resize
  // would cut a longer text.
  header.resize(128, '\0');
  auto block = [](uint8_t number, const std::string& text, size_t size) {
    return modem::MakeBlock(number, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                            size, true);
  };
  // One data block and EOT make the file, so the data may have at most 1024 bytes; the longest
  // given here is 256. The size in block 0 tells the receiver where the padding begins.
  return block(0, header, 128) + block(1, data.substr(0, 1024), 1024) + "\x04";
}

void ModemReceiverSeeds() {
  const std::string fin = modem::ZEncoder::HexHeader(modem::ZHeader::At(modem::kZfin, 0)) + "OO";
  const std::string rqinit = modem::ZEncoder::HexHeader(modem::ZHeader::At(modem::kZrqinit, 0));
  Seed("modem_receiver", "zmodem_one", In(0) + rqinit + ZmodemFile("z.txt", "zmodem\r\n", 1) + fin);
  Seed("modem_receiver", "zmodem_paths",
       In(2) + ZmodemFile("../up.txt", "u", 1) + ZmodemFile("c:\\x\\y.bin", EveryByte(), 1) +
           ZmodemFile("readme.txt", "more", 3) + fin);
  // A block 0 without a name ends a YMODEM batch. The temporary string lives until the full
  // expression ends, so its pointer is good throughout MakeBlock.
  Seed("modem_receiver", "ymodem_batch",
       In(1) + YmodemFile("y.txt", "ymodem") + YmodemFile("sub/../b.bin", EveryByte()) +
           modem::MakeBlock(0, reinterpret_cast<const uint8_t*>(std::string(128, '\0').data()), 128,
                            128, true));
}

// A Kermit sender's side of a batch: Send-Init, then for each file its
// name, attributes (length), data and end, then the batch's end; check
// type 1, short packets, every byte encoded plain or with a "#" prefix.
std::string KermitBatch(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  kermit::Framing framing;
  int seq = 0;
  auto packet = [&](char type, std::string_view data) {
    kermit::AppendPacket(out, framing, 1, type, seq, data);
    // Sequence numbers run on across the files of a batch and go from 63 back to 0.
    seq = (seq + 1) % 64;
  };
  // MAXL 94, TIME 5, no padding, EOL CR, QCTL "#", QBIN "Y", CHKT 1, REPT "~".
  packet('S', std::string{kermit::ToChar(94), kermit::ToChar(5), kermit::ToChar(0), '@',
                          kermit::ToChar(13), '#', 'Y', '1', '~'});
  for (const auto& [name, content] : files) {
    packet('F', name);
    // The value is preceded by its length as one printable character: 256 has three digits, which
    // gives "!#256", and 8 gives "!!8".
    packet('A', "!" +
                    std::string(1, kermit::ToChar(
                                       static_cast<int>(std::to_string(content.size()).size()))) +
                    std::to_string(content.size()));
    std::string data;
    for (char c : content) {
      uint8_t byte = static_cast<uint8_t>(c);
      // The top bit is masked for the test but kept in the output: 0x0D becomes "#M", and 0x8D
      // becomes "#" and 0xCD. The prefix character itself, below, goes out unchanged behind a "#".
      if ((byte & 0x7F) < 32 || (byte & 0x7F) == 127) {
        data += '#';
        data += static_cast<char>(kermit::Ctl(byte));
      } else if ((byte & 0x7F) == '#') {
        data += '#';
        data += c;
      } else {
        data += c;
      }
      // Checked after a whole character, so a prefix is not parted from its byte. From 79 bytes a
      // prefixed one leads to 81, still within the 94 announced in the Send-Init.
      if (data.size() >= 80) {
        packet('D', data);
        data.clear();
      }
    }
    if (!data.empty()) packet('D', data);
    packet('Z', "");
  }
  packet('B', "");
  return out;
}

void KermitReceiverSeeds() {
  Seed("kermit_receiver", "batch",
       In(0) + KermitBatch({{"k.txt", "kermit\r\n"}, {"every.bin", EveryByte()}}));
  Seed("kermit_receiver", "paths",
       In(1) + KermitBatch({{"../up.txt", "u"}, {"C:\\X\\Y.BIN", "y"}, {"/etc/z", "z"}}));
  // 7 picks two things: 7 modulo 4 is 3, the D: drive, and bit 2 sets the line to 7 data bits.
  Seed("kermit_receiver", "seven_bit", In(7) + KermitBatch({{"d.txt", "seven bits"}}));
}

}  // namespace
}  // namespace quaylink::fuzzing

int main(int argc, char** argv) {
  using namespace quaylink::fuzzing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  corpus = argv[1];
  SettingsSeeds();
  DefinitionSeeds();
  CommandLoopSeeds();
  UploadSeeds();
  FrameReceiverSeeds();
  ModemReceiverSeeds();
  KermitReceiverSeeds();
  return 0;
}
