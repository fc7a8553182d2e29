// quaylink-term: the remote side of a Quaylink line, for a Linux remote.
#ifndef QUAYLINK_REMOTE_TERM_H_
#define QUAYLINK_REMOTE_TERM_H_

namespace quaylink::remote {

// Runs the program with its command-line arguments; the exit status.
int TermMain(int argc, char** argv);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_TERM_H_
