/*
** file_dlg.h -- the system's own open and save dialogs: a form with the
** directory, the file name and the file type, over a pick list of the
** directory's entries. The file plumbing reaches it through the platform's
** file-dialog hook.
*/
#pragma once

struct plat_file_req;

/* 1 chosen (the full name in req->out), 0 cancelled. */
int file_dlg_panel(plat_file_req *req);

/* Field records and messages of the dialog. */
enum FILE_DLG_NUM : int {
    FDLG_FIELD_TITLE = 1250,     /* heading */
    FDLG_FIELD_DIR = 1251,       /* the directory shown */
    FDLG_FIELD_NAME = 1252,      /* the name typed */
    FDLG_FIELD_TYPE = 1253,      /* push button: the file type */
    FDLG_MSG_OPEN = 1250,        /* headings */
    FDLG_MSG_SAVE = 1251,
    FDLG_MSG_MISSING = 1252,     /* %s does not exist */
    FDLG_MSG_REPLACE = 1253,     /* %s exists: replace it? */
    FDLG_MSG_HELP_NAME = 1254,   /* column help */
    FDLG_MSG_HELP_SIZE = 1255,
    FDLG_MSG_UNREADABLE = 1256,  /* %s cannot be read: %s */
    FDLG_MSG_DIR_MARK = 1257,    /* the size column of a directory */
    FDLG_MSG_NO_DIR = 1258,      /* the directory of %s does not exist */
    FDLG_MSG_SUPPORT = 4541,     /* %s is one of the program's own files */
};
