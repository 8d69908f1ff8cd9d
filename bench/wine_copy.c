/* The least a Win32 program does to write a tree of files: for each relative name of a list,
   make its folders, read the source file and write it anew. Run under Wine by
   extract_under_wine.sh to show what Wine's file calls cost by themselves. Files are made as the
   stub makes a file that is not there yet (CREATE_NEW, the target folder is empty): one made with
   CREATE_ALWAYS is truncated by Wine, and ext4 writes a truncated file out to disk when it is
   closed, which would add that to this side alone.
   wine_copy LIST SOURCE\ TARGET\ [WRITE]   (LIST: one relative name per line, '\' separated;
   WRITE: the most bytes one WriteFile call takes, default the whole buffer of 262144) */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char buffer[262144];

static void makeFolders(char* path) {
  for (char* p = path + 3; *p; ++p) {
    if (*p != '\\') continue;
    *p = 0;
    CreateDirectoryA(path, 0);
    *p = '\\';
  }
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  DWORD most = argc == 5 ? (DWORD)atoi(argv[4]) : sizeof buffer;
  if (most == 0 || most > sizeof buffer) return 2;
  FILE* list = fopen(argv[1], "r");
  if (!list) return 1;
  char name[MAX_PATH], from[MAX_PATH], to[MAX_PATH];
  while (fgets(name, sizeof name, list)) {
    name[strcspn(name, "\r\n")] = 0;
    if (!*name) continue;
    snprintf(from, sizeof from, "%s%s", argv[2], name);
    snprintf(to, sizeof to, "%s%s", argv[3], name);
    makeFolders(to);
    HANDLE in = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    HANDLE out = CreateFileA(to, GENERIC_READ | GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 1;
    DWORD got, written;
    while (ReadFile(in, buffer, sizeof buffer, &got, 0) && got)
      for (DWORD at = 0; at < got; at += most)
        WriteFile(out, buffer + at, got - at < most ? got - at : most, &written, 0);
    CloseHandle(in);
    CloseHandle(out);
  }
  fclose(list);
  return 0;
}
