/*
 * Turns the package settings into a bit mask of wizard pages, then derives each page's buttons
 * from that mask and a small rule table. It keeps no state, so the same mask gives the same
 * buttons.
 */
#include "wizard/page_flow.h"

#include "package/settings_block.h"

namespace {

struct PageRule {
  uint32_t finish;              // the Finish flag when the page is the last
  bool labelsForwardAsAgreement;
};

// Indexed by WizardPage, so the rows must keep the order of that enum.
const PageRule pageRules[wizardPageCount] = {
    {wizardFinish, false},          // information
    {wizardDisabledFinish, false},  // password: enabled once the password is right
    {wizardFinish, true},           // agreement
    {wizardFinish, false},          // folder
};

}  // namespace

int32_t wizardPageMask(const PackageSettings& settings, bool hasInfoText) {
  bool information = hasInfoText || settings.infoField3 || settings.infoField10 || settings.infoField6 ||
                     settings.infoField11 || settings.infoField5 || settings.infoField17;
  int32_t mask = 0;
  if (information && !(settings.optionFlags & optionNoInfoPage)) mask |= pageBit(informationPage);
  if (settings.checkValueText) mask |= pageBit(passwordPage);
  if (settings.agreementText) mask |= pageBit(agreementPage);
  if (settings.defaultFolder) mask |= pageBit(folderPage);
  return mask;
}

PageButtons pageButtons(WizardPage page, int32_t pageMask) {
  // The bits below the page's own are the earlier pages. For the agreement page (bit 4) earlier is
  // 3; a mask of 13 then gives Back from bit 1 and Next from bit 8.
  int32_t earlier = pageBit(page) - 1;
  int32_t later = ~(pageBit(page) | earlier);
  const PageRule& rule = pageRules[page];
  PageButtons buttons = {};
  if (pageMask & earlier) buttons.flags |= wizardBack;
  buttons.forward = (pageMask & later) ? forwardNext : forwardFinish;
  buttons.flags |= buttons.forward == forwardNext ? wizardNext : rule.finish;
  buttons.labelsForwardAsAgreement = rule.labelsForwardAsAgreement;
  buttons.labelsFinish = buttons.forward == forwardFinish && !rule.labelsForwardAsAgreement;
  return buttons;
}
