// What the wizard's page procedures share: their activation by the page-flow rules, the Finish
// text, refusing a page change, and finishing the wizard with the extraction.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <stdint.h>

#include "wizard/page_flow.h"

INT_PTR CALLBACK informationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK agreementPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK passwordPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK folderPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// WM_INITDIALOG of every page: localises it and decorates the frame if no page did yet.
void initPage(HWND page, int32_t dialogId);

// PSN_SETACTIVE: labels the forward button, posts the page's buttons, sets the wizard title and
// accepts the activation. Answers the buttons posted.
PageButtons activatePage(HWND page, WizardPage which, int32_t dialogId);

// Labels the frame's Finish button with text 321, or 322 when a program runs afterwards.
void setFinishText(HWND frame);

// Keeps the wizard on the page (answer -1 to the notification); answers TRUE for the procedure.
INT_PTR refusePageChange(HWND page);

// PSN_WIZFINISH of the page that ends the wizard: when `ready` (the page's own check) agrees,
// runs the extraction with the page as owner of the progress dialog, while the frame takes no
// input, and lets the wizard close; otherwise the wizard stays on the page. A finish that arrives
// while the extraction runs is refused without asking the page.
typedef bool (*FinishCheck)(HWND page);
INT_PTR finishWizard(HWND page, FinishCheck ready = 0);

// Notifications every page answers alike (PSN_QUERYCANCEL); false for the others.
bool commonNotification(HWND page, const NMHDR* header, INT_PTR* answer);

// Posted to the decorated frame by a page's activation (wParam the page's dialog id, lParam the
// page): sets the wizard title again once the property sheet has shown the page, since the
// sheet may set its frame's title to the page's template caption when it shows a page.
const UINT retitleMessage = WM_APP + 1;

// The frame's own window procedure, kept when the frame is decorated; null until then.
extern WNDPROC previousFrameProc;

// Decorates the wizard frame (the page's parent): the link label with its tooltip, and centres it.
void decorateWizardFrame(HWND page);
