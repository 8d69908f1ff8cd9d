// Which wizard pages a package gets, and which frame buttons each page shows when it becomes
// active. Portable: the page procedures apply it, the unit tests check it.
#pragma once
#include <stdint.h>

#include "startup/package_settings.h"

// The pages, in the only order in which they appear; runState.pageMask has bit 1 << page for each
// page present (1 information, 2 password, 4 agreement, 8 folder).
enum WizardPage : int32_t { informationPage, passwordPage, agreementPage, folderPage, wizardPageCount };

inline int32_t pageBit(WizardPage page) { return 1 << page; }

// The frame's buttons, as the property sheet's PSWIZB_ flags take them.
const uint32_t wizardBack = 1;
const uint32_t wizardNext = 2;
const uint32_t wizardFinish = 4;
const uint32_t wizardDisabledFinish = 8;

// The pages the settings ask for. `hasInfoText`: the package carries an information text of its
// own, which makes an information page like any information field does.
int32_t wizardPageMask(const PackageSettings& settings, bool hasInfoText);

enum ForwardButton : int32_t { forwardNext, forwardFinish };

struct PageButtons {
  uint32_t flags;                // wizardBack, wizardNext, wizardFinish, wizardDisabledFinish
  ForwardButton forward;         // the button that moves on
  bool labelsFinish;             // the page sets the Finish text (setFinishText) first
  bool labelsForwardAsAgreement; // the page labels its forward button with "I Agree" itself
};

// Back when an earlier page is present; Next when a later one is, else Finish. The password page
// shows its Finish disabled until the password is right; the agreement page labels its forward
// button itself, every other page that finishes labels Finish with setFinishText.
PageButtons pageButtons(WizardPage page, int32_t pageMask);
