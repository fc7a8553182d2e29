# Copies the text file IN to OUT with CR LF line ends (cmake -DIN=... -DOUT=...
# -P crlf_text.cmake). Lines that already end in CR LF stay as they are.
file(READ "${IN}" _text)
string(REPLACE "\r\n" "\n" _text "${_text}")
string(REPLACE "\n" "\r\n" _text "${_text}")
file(WRITE "${OUT}" "${_text}")
