// The platform's text for the last error, as shown by the failure message of fileOpen.
#pragma once

// The text of the calling thread's last error without trailing white space, in one shared
// 255-byte buffer that the next call overwrites.
const char* systemErrorText();
