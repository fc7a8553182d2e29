// The keys of the local terminal that the PC cannot take: cursor keys,
// Home/End, function keys and every other sequence that starts with ESC are
// dropped whole, so no stray "[A" lands in the PC's command line.
#ifndef QUAYLINK_REMOTE_KEY_FILTER_H_
#define QUAYLINK_REMOTE_KEY_FILTER_H_

#include <string>
#include <string_view>

namespace quaylink::remote {

// Recognises, across reads:
//   ESC [ params final   (cursor keys, Home/End, Insert/Delete, F5 and up)
//   ESC O x              (application cursor keys, keypad, F1-F4)
//   ESC x                (Alt with a key, and a lone ESC followed by a key)
// A control byte inside an unfinished sequence ends it and counts as typed.
class KeyFilter {
 public:
  // Appends the bytes of `keys` that are not part of a sequence to `*out`.
  void Take(std::string_view keys, std::string* out);

 private:
  enum class Step { kKey, kEscape, kCsi, kSs3 };
  Step step_ = Step::kKey;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_KEY_FILTER_H_
