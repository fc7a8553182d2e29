// The PC's replies around a transfer, sent by DOWNLOAD and UPLOAD and watched
// for by quaylink-term, and the wait DOWNLOAD announces: one copy, so the two
// ends read the same bytes and count the same time.
#ifndef QUAYLINK_PROTOCOL_REPLY_TEXTS_H_
#define QUAYLINK_PROTOCOL_REPLY_TEXTS_H_

namespace quaylink::protocol {

// UPLOAD is ready for the frame.
inline constexpr char kWaitingForUpload[] = "Waiting for upload\r\n";
// UPLOAD, waiting, was sent ESC and a byte that starts no frame.
inline constexpr char kNoNAfterEsc[] = "No N after Esc.\r\n";
// UPLOAD could not store every byte of the frame; comes after the closing pause.
inline constexpr char kUploadFailed[] = "Upload failed.\r\n";
// DOWNLOAD found nothing for its argument.
inline constexpr char kFileNotFound[] = "File not found.\r\n";
// DOWNLOAD was typed without an argument.
inline constexpr char kNoFilenameGiven[] = "No filename given.\r\n";
// The announcement before the first file of a DOWNLOAD: these two around the
// file's header name, with no blank between the name and "starts".
inline constexpr char kDownloadAnnouncementStart[] = "Download of ";
inline constexpr char kDownloadAnnouncementEnd[] = "starts in 15 seconds.\r\n";
// The wait after the announcement, so the remote user can start the receiver.
inline constexpr int kAnnouncementWaitMs = 15000;

}  // namespace quaylink::protocol

#endif  // QUAYLINK_PROTOCOL_REPLY_TEXTS_H_
