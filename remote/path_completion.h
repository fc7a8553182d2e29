// Tab at the question for the file to send: the typed path completed from
// the names in its folder, as a shell would, by our own few lines over the
// directory.
#ifndef QUAYLINK_REMOTE_PATH_COMPLETION_H_
#define QUAYLINK_REMOTE_PATH_COMPLETION_H_

#include <string>
#include <vector>

namespace quaylink::remote {

// What Tab adds to `typed`: the rest of the one name of its folder that
// starts with its last component ("/" after a folder), else what all such
// names share beyond it. When that adds nothing and several names fit,
// `*choices` gets them, sorted (at most `max_choices`); otherwise it is
// emptied. Names starting with "." fit only a component starting with ".".
// `home` stands for a leading "~".
std::string CompletePath(const std::string& typed, const std::string& home,
                         std::vector<std::string>* choices, size_t max_choices = 40);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_PATH_COMPLETION_H_
