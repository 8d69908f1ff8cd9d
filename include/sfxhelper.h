/* sfxhelper.h: the entry points of a helper library that an sfxpack package carries.
 *
 * A helper library is a 32-bit Windows DLL given to `sfxpack build --helper DLL`, with
 * `--helper-entries` naming the entries the package calls (start, file, finish, any subset). The
 * package unpacks it into a file of its own in the temporary folder, loads it before anything is
 * shown, and unloads and deletes it when the run ends. Each entry is exported under the name below,
 * undecorated, and uses the C calling convention (__cdecl); this header declares them so for C and
 * C++, with mingw and with MSVC. Texts are ANSI, in the system's code page.
 *
 * Order of calls: the start entry once, before the first question or page (also in a silent run);
 * the file entry once for every file about to be written; the finish entry once at the very end,
 * after the temporary files are gone. A listed entry that the library does not export ends the run
 * with message 48 before anything is called. docs/helper-library.md has an example.
 */
#ifndef SFXHELPER_H
#define SFXHELPER_H

#ifdef __cplusplus
extern "C" {
#endif

#define SFXHELPER_CALL __cdecl
#ifdef SFXHELPER_IMPLEMENTATION
#define SFXHELPER_API __declspec(dllexport)
#else
#define SFXHELPER_API
#endif

/* The exported names, as the package looks them up. */
#define SFXHELPER_START_NAME "SfxHelperStart"
#define SFXHELPER_FILE_NAME "SfxHelperFile"
#define SFXHELPER_FINISH_NAME "SfxHelperFinish"

/* Answers of the file entry. Any other answer stops the extraction like SFXHELPER_STOP. */
#define SFXHELPER_WRITE 1 /* write this file */
#define SFXHELPER_SKIP 0  /* leave this file out and go on with the next */
#define SFXHELPER_STOP (-1) /* stop the extraction: the run ends with message 311 */

/* Before anything is shown. 0 lets the run go on; any other answer ends it at once, without a
 * message, with exit code -1 (the finish entry is still called). */
SFXHELPER_API int SFXHELPER_CALL SfxHelperStart(void);

/* Before a file is written: its full target path. Answers SFXHELPER_WRITE, SFXHELPER_SKIP or
 * SFXHELPER_STOP. */
SFXHELPER_API int SFXHELPER_CALL SfxHelperFile(const char *targetPath);

/* At the end of every run that loaded the library, also after a veto or a failure. */
SFXHELPER_API void SFXHELPER_CALL SfxHelperFinish(void);

typedef int(SFXHELPER_CALL *SfxHelperStartEntry)(void);
typedef int(SFXHELPER_CALL *SfxHelperFileEntry)(const char *targetPath);
typedef void(SFXHELPER_CALL *SfxHelperFinishEntry)(void);

#ifdef __cplusplus
}
#endif

#endif /* SFXHELPER_H */
