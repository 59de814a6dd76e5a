// The settings texts of the edge cases, shared by the exact-text test and by the probe that
// hands the same texts to the independent recomputation of the check codes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SettingsText.h"

namespace formats_test {

// Each case starts from a default BrowserSettings record, applies change to it, and expects body
// as the text. bitmapFiles lists the images in the order the text numbers them.
struct SettingsCase {
    const char* name;
    std::function<void(formats::BrowserSettings&)> change;
    std::string body;  // the exact text before [Check]
    std::vector<std::string> bitmapFiles;
};

// Pieces of the text the default record gives.
const std::string kHead =
    "[Settings]\r\n\tTitle=YourName Application\r\n\tMenu=0\r\n\tUrlType=0\r\n\tNewWindow=2\r\n\tStatusBar=1"
    "\r\n\tExitConfirmation=0";
// This is the window block for the defaults. Cases that change full-screen or title-bar values
// replace it with shorter blocks.
const std::string kWindow =
    "\r\n\tAllowFullScreen=1\r\n\tTitleBar=1\r\n\tMinimize=1\r\n\tMaximize=1\r\n\tPageTitle=1\r\n\tResizable=1"
    "\r\n\tSaveSize=1\r\n\tFixedX=640\r\n\tFixedY=480\r\n\tTypeX=px\r\n\tTypeY=px";
const std::string kOffline = "\r\n\tOffline=0";
// By default, Maxfiles and Maxkbytes are written with empty values.
const std::string kServer = "\r\n[Server]\r\n\tTimeout=300\r\n\tAllowUI=1\r\n\tCache=1\r\n\tMaxfiles=\r\n\tMaxkbytes=\r\n";
// The [Buttons] header appears even when there are no buttons.
const std::string kButtons = "\r\n[Buttons]\r\n";

// The arguments are name, url, then the normal, over, pressed and disabled images. In the expected
// text these become bitmap, bitmapu, bitmapd and bitmapx.
inline formats::ToolbarButton Button(const char* name, const char* url, const char* normal, const char* over,
                                     const char* pressed, const char* disabled) {
    return formats::ToolbarButton{name, url, normal, over, pressed, disabled};
}

inline std::vector<SettingsCase> SettingsCases() {
    using formats::BrowserSettings;
    return {
        {"defaults", [](BrowserSettings&) {}, kHead + kWindow + kOffline + kServer + kButtons, {}},
        {"full screen only: no window size and no page title",
         [](BrowserSettings& s) {
             // With full-screen set to 2, the text drops PageTitle and every size and unit line.
             // Minimize, Maximize, Resizable and SaveSize are written as 0 even though the record
             // leaves them at their defaults, and the changed width never appears.
             s.allowFullScreen = 2;
             s.width = 800;
         },
         kHead +
             "\r\n\tAllowFullScreen=2\r\n\tTitleBar=0\r\n\tMinimize=0\r\n\tMaximize=0\r\n\tResizable=0\r\n\tSaveSize=0" +
             kOffline + kServer + kButtons,
         {}},
        {"title bar off: no page title; not resizable",
         [](BrowserSettings& s) {
             // With the title bar off, Minimize, Maximize and SaveSize are written as 0 although
             // they keep their defaults, and PageTitle is dropped. The size lines stay, so the
             // width of 50 and the units appear as given.
             s.allowFullScreen = 0;
             s.titleBar = false;
             s.resizable = false;
             s.width = 50;
             s.unitX = "perc";
             s.unitY = "dbu";
         },
         kHead +
             "\r\n\tAllowFullScreen=0\r\n\tTitleBar=0\r\n\tMinimize=0\r\n\tMaximize=0\r\n\tResizable=0\r\n\tSaveSize=0"
             "\r\n\tFixedX=50\r\n\tFixedY=480\r\n\tTypeX=perc\r\n\tTypeY=dbu" +
             kOffline + kServer + kButtons,
         {}},
        {"title bar with minimize, maximize and page title off, size not saved",
         [](BrowserSettings& s) {
             // With the title bar on, each of these flags is written exactly as set.
             s.minimize = false;
             s.maximize = false;
             s.pageTitle = false;
             s.saveSize = false;
         },
         kHead +
             "\r\n\tAllowFullScreen=1\r\n\tTitleBar=1\r\n\tMinimize=0\r\n\tMaximize=0\r\n\tPageTitle=0\r\n\tResizable=1"
             "\r\n\tSaveSize=0\r\n\tFixedX=640\r\n\tFixedY=480\r\n\tTypeX=px\r\n\tTypeY=px" +
             kOffline + kServer + kButtons,
         {}},
        {"default and none buttons write their name only",
         [](BrowserSettings& s) {
             s.buttons = {Button("HOME", "<default action>", "<default bitmap>", "<default bitmap>", "<default bitmap>",
                                 "<default bitmap>"),
                          Button("USER", "", "<none>", "", "<none>", ""),
                          Button("USER", "http://disk-c/site/help.htm", "", "", "", "")};
         },
         kHead + kWindow + kOffline + kServer + kButtons +
             "\tbutton1=HOME\r\n\tbutton2=USER\r\n\tbutton3=USER\r\n\turl3=http://disk-c/site/help.htm\r\n",
         {}},
        {"three custom buttons with normal and pressed images: entries 2,3 / 4,5 / 6,7",
         [](BrowserSettings& s) {
             s.buttons = {Button("BACK", "<default action>", "b1.bmp", "", "b1d.bmp", "<default bitmap>"),
                          Button("USER", "u.asp", "b2.bmp", "<none>", "b2d.bmp", ""),
                          Button("PRINT", "", "b3.bmp", "", "b3d.bmp", "")};
         },
         kHead + kWindow + kOffline + kServer + kButtons +
             "\tbutton1=BACK\r\n\tbitmap1=2\r\n\tbitmapd1=3\r\n"
             "\tbutton2=USER\r\n\turl2=u.asp\r\n\tbitmap2=4\r\n\tbitmapd2=5\r\n"
             "\tbutton3=PRINT\r\n\tbitmap3=6\r\n\tbitmapd3=7\r\n",
         {"b1.bmp", "b1d.bmp", "b2.bmp", "b2d.bmp", "b3.bmp", "b3d.bmp"}},
        {"all four images in their order",
         [](BrowserSettings& s) { s.buttons = {Button("STOP", "", "n.bmp", "u.bmp", "d.bmp", "x.bmp")}; },
         kHead + kWindow + kOffline + kServer + kButtons +
             "\tbutton1=STOP\r\n\tbitmap1=2\r\n\tbitmapu1=3\r\n\tbitmapd1=4\r\n\tbitmapx1=5\r\n",
         {"n.bmp", "u.bmp", "d.bmp", "x.bmp"}},
        {"predefined pages with address style 1",
         [](BrowserSettings& s) {
             // Address style 1 adds a [ListUrl] section after [Buttons]. Its keys are numbered
             // with three digits from 001, and each address comes before its name.
             s.urlType = 1;
             s.predefinedPages = {{"Start", "http://home/index.htm"}, {"Help", "http://home/help.htm"}};
         },
         "[Settings]\r\n\tTitle=YourName Application\r\n\tMenu=0\r\n\tUrlType=1\r\n\tNewWindow=2\r\n\tStatusBar=1"
         "\r\n\tExitConfirmation=0" +
             kWindow + kOffline + kServer + kButtons +
             "[ListUrl]\r\n\tUrl001=http://home/index.htm\r\n\tApp001=Start\r\n\tUrl002=http://home/help.htm\r\n"
             "\tApp002=Help\r\n",
         {}},
        {"predefined pages with address style 2 are not written",
         [](BrowserSettings& s) {
             // Under address style 2, the pages are set but no [ListUrl] section is written.
             s.urlType = 2;
             s.predefinedPages = {{"Start", "http://home/index.htm"}};
         },
         "[Settings]\r\n\tTitle=YourName Application\r\n\tMenu=0\r\n\tUrlType=2\r\n\tNewWindow=2\r\n\tStatusBar=1"
         "\r\n\tExitConfirmation=0" +
             kWindow + kOffline + kServer + kButtons,
         {}},
        {"cache off: no cache limits",
         [](BrowserSettings& s) {
             // With the cache off, both limit lines disappear, even though maxFiles holds a value.
             s.cache = false;
             s.maxFiles = "100";
         },
         kHead + kWindow + kOffline + "\r\n[Server]\r\n\tTimeout=300\r\n\tAllowUI=1\r\n\tCache=0\r\n" + kButtons, {}},
        {"every other value, and default pages numbered without gaps",
         [](BrowserSettings& s) {
             // A status bar that is off is written under the key Status, not StatusBar. ExitText
             // follows ExitConfirmation, Home comes before Offline, and brackets in values are
             // written verbatim.
             s.title = "Atlas";
             s.contextMenu = true;
             s.newWindow = 0;
             s.statusBar = false;
             s.exitConfirmation = true;
             s.exitText = "Leave [now]?";
             s.home = "http://home/index.asp";
             s.offline = true;
             s.timeout = 90;
             s.allowUI = false;
             s.maxFiles = "";
             s.maxKbytes = "2048";
             // Empty default pages are skipped and the rest are numbered 1 and 2 without gaps.
             // They are placed inside [Server], after Maxkbytes.
             s.defaultPages = {"index.htm", "", "main.asp", ""};
         },
         "[Settings]\r\n\tTitle=Atlas\r\n\tMenu=1\r\n\tUrlType=0\r\n\tNewWindow=0\r\n\tStatus=0"
         "\r\n\tExitConfirmation=1\r\n\tExitText=Leave [now]?" +
             kWindow + "\r\n\tHome=http://home/index.asp\r\n\tOffline=1" +
             "\r\n[Server]\r\n\tTimeout=90\r\n\tAllowUI=0\r\n\tCache=1\r\n\tMaxfiles=\r\n\tMaxkbytes=2048\r\n"
             "\tdefaultpage1=index.htm\r\n\tdefaultpage2=main.asp\r\n" +
             kButtons,
         {}},
    };
}

}  // namespace formats_test
