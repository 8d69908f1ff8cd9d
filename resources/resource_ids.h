// Resource ids of the stub. Message ids are also the run's result codes.
#pragma once

// Result codes and their messages.
#define IDS_HELPER_NOT_LOADED 1
#define IDS_PART_SIZE_MISMATCH 2
#define IDS_PROGRAM_FILE_UNREADABLE 3
#define IDS_PART_COPY_NO_SOURCE 5
#define IDS_PART_FILE_NOT_CREATED 6
#define IDS_READER_NOT_CREATED 9
#define IDS_PART_NOT_CABINET 10
#define IDS_RUN_FAILED 12
#define IDS_NO_PACKAGE 13
#define IDS_BAD_SETTINGS 14
#define IDS_DISK_FULL 34
#define IDS_WRONG_PASSWORD 35
#define IDS_OUT_OF_MEMORY 38
#define IDS_HELPER_ENTRY_MISSING 48
#define IDS_NAME_OUTSIDE_DESTINATION 53
#define IDS_LINK_IN_DESTINATION 55  // a folder or file below the destination is a link or junction
#define IDS_NAME_TOO_LONG 56        // a target path would be longer than 259 characters
#define IDS_PACKAGE_DAMAGED 54  // the settings or the parts differ from what the package was built with
#define IDS_FOLDER_SWITCH_EMPTY 70     // the switch D= names no folder
#define IDS_FOLDER_SWITCH_TOO_LONG 71  // the switch D= names a folder of more than 259 characters
#define IDS_CABINET_ERROR_BASE 300  // 301 to 311: the cabinet reader's error codes 1 to 11

// Captions of message boxes: the ids that the code and a strings file's Captions section use. The
// string table keeps their texts apart from the message texts of the same numbers (message 1 is a
// failure of its own), at captionTextBase + id.
#define IDS_FAILURE_CAPTION 1
#define IDS_QUESTION_CAPTION 4
#define captionTextBase 400
#define IDS_FAILURE_CAPTION_TEXT 401
#define IDS_QUESTION_CAPTION_TEXT 404

// Other texts.
#define IDS_LINK_TARGET 19
#define IDS_CREATE_FOLDER_QUESTION 29
#define IDS_STOP_QUESTION 32
#define IDS_EXTRACTED_NOTICE 33
#define IDS_RUN_FAILED_CAPTION 49
#define IDS_PROGRESS_FORMAT 50
#define IDS_COPYING_PARTS 51
#define IDS_DRIVE_MISSING 52
#define IDS_FOLDER_NOT_CREATED 312
#define IDS_FREE_SPACE_WARNING 314
#define IDS_UNIT_MEGABYTES 315
#define IDS_UNIT_KILOBYTES 316
#define IDS_UNIT_BYTES 317
#define IDS_FREE_SPACE_UNREADABLE 318
#define IDS_INFO_LABEL_1 319
#define IDS_INFO_LABEL_2 320
#define IDS_FINISH_TEXT 321
#define IDS_FINISH_RUN_TEXT 322
#define IDS_FORWARD_AGREE 323
#define IDS_FREE_SPACE_CONTINUATION 324  // strings file only: second half of 314
#define IDS_USAGE 72  // the switches, shown for the switch ?

// The progress dialog's animation clip and the information page's template (an RTF document with
// twelve wsprintf conversions, of the resource type infoTemplateType).
#define IDR_PROGRESS_ANIMATION 102
#define IDR_INFO_TEMPLATE 106

// Dialog templates. Pages 1000 to 1003, the OverwriteDialog and the progress dialog are
// localised from the strings file's sections Dialog1000 to Dialog1005; 124 is not.
#define IDD_INFO_PAGE 1000
#define IDD_AGREEMENT_PAGE 1001
#define IDD_FOLDER_PAGE 1002
#define IDD_PASSWORD_PAGE 1003
#define IDD_OVERWRITE 1004
#define IDD_PROGRESS 1005
#define IDD_WAIT 124

// Controls with fixed ids.
#define IDC_FOLDER_EDIT 1000     // folder page
#define IDC_FOLDER_BROWSE 103    // folder page
#define IDC_AGREEMENT_TEXT 1002  // agreement page, rich text
#define IDC_PROGRESS_BAR 1008
#define IDC_ANIMATION 1010
#define IDC_EXISTING_PATH 1016   // OverwriteDialog
#define IDC_INFO_TEXT 1021       // information page, rich text
#define IDC_PASSWORD_EDIT 1028
#define IDC_STATUS_LINE 1029     // progress dialog
#define IDC_LINK_BUTTON 1023     // wizard frame: the label that opens text 19

// The wizard frame's own buttons (the property sheet's).
#define IDC_WIZARD_BACK 12323
#define IDC_WIZARD_NEXT 12324
#define IDC_WIZARD_FINISH 12325
#define IDC_WIZARD_CANCEL 2  // IDCANCEL

// OverwriteDialog commands: replace this file is any id below 110 other than IDCANCEL.
#define IDC_REPLACE 6  // IDYES
#define IDC_KEEP 110
#define IDC_REPLACE_ALL 111
#define IDC_KEEP_ALL 112

// Labels, numbered so that a strings file can translate them.
#define IDC_AGREEMENT_INTRO 1041
#define IDC_FOLDER_LABEL 1042
#define IDC_FOLDER_HINT 1043
#define IDC_PASSWORD_INTRO 1044
#define IDC_PASSWORD_LABEL 1045
#define IDC_OVERWRITE_INTRO 1046
#define IDC_OVERWRITE_QUESTION 1047
#define IDC_INFO_INTRO 1048
