// Resource identifiers of the adjustment tool's windows.
#pragma once

// Dialog templates.
#define IDD_ABOUT 100
#define IDD_SERVICEMENU 102
#define IDD_COUNTERSET 129
#define IDD_CHECKPORT 132
#define IDD_ADJUSTMENT 141
#define IDD_OTHERS 145
#define IDD_SIMPLEMENU 147
// CAdjustWizardDlg hands this number to DialogBoxParamW, so the module given to SetInstance must
// hold a template with it; otherwise DoModal answers -1.
#define IDD_WIZARD 149
#define IDD_CONFIRM 150
#define IDD_PROGRESS 151
#define IDD_ABORT 152
#define IDD_WIZARDABOUT 153

// Icons and bitmaps.
#define IDI_APP 128
#define IDI_BIT_CLEAR 133
#define IDI_BIT_SET 134
// The same number as IDD_SIMPLEMENU does not clash, because Windows looks resources up by type and
// number together.
#define IDI_LED1 147
#define IDB_SCANNER 157
#define IDB_SCANNER_MASK 158

// Strings.
#define IDS_ABOUTSERVICE 101
#define IDS_ATOM 102
#define IDS_MUTEX 103

// Controls of the wizard's dialogs.
#define IDC_PROGRESSBAR 1087
#define IDC_ABOUT_LINE2 1122
#define IDC_CONFIRM_ICON 1137
#define IDC_CONFIRM_TEXT 1138
// Shows the loading instruction first and, after a successful run, the completion text.
#define IDC_WIZARD_TEXT 1139
#define IDC_WIZARD_PICTURE 1140
#define IDC_PROGRESS_TEXT 1141
#define IDC_ABORT_TEXT 1142
#define IDC_ABORT_ICON 1143
// The confirmation dialog translates this id to IDYES and the next one to IDNO, which is what the
// wizard compares with.
#define IDC_CONFIRM_YES 1144
#define IDC_CONFIRM_NO 1145
#define IDC_WIZARDABOUT_PRODUCT 1146
#define IDC_WIZARDABOUT_ICON 1147

// Service menu, simple menu, counter dialog, About.
#define IDC_INFOTEXT 1012
#define IDC_COUNTERSET 1003
#define IDC_CHECKPORT 1029
#define IDC_ADJUSTMENT 1084
#define IDC_PRODUCT 1085
#define IDC_FIRMLOAD 1086
#define IDC_REBOOT 1093
#define IDC_OTHERS 1115
#define IDC_ABOUT_VERSION 1121
#define IDC_ALLADJUST 1130
#define IDC_SWITCH 1131
#define IDC_MENU_PROGRESS 1135
#define IDC_COUNTERTEXT 1148
#define IDC_TOTAL 1023
#define IDC_FRONTLED 1013
#define IDC_BACKLED 1014
#define IDC_JAM 1015
#define IDC_LONGDOC_YES 1017
#define IDC_LONGDOC_NO 1018
// The three mode ids have a gap (1019, 1020, 1022), so a mode's id cannot be computed by counting
// up from the first.
#define IDC_MODE_5 1019
#define IDC_MODE_10 1020
#define IDC_MODE_20 1022
#define IDC_SET 1027
#define IDC_CLOSE 1028
#define IDC_ALLINIT 1030
#define IDC_LONGDOC_LABEL 1133
#define IDC_MODE_LABEL 1132

// The Adjustment dialog.
#define IDC_ADJ_SHADING 1000
#define IDC_ADJ_LIGHT 1001
#define IDC_ADJ_REGIST 1002
#define IDC_ADJ_ALL 1083
#define IDC_ADJ_COLOR 1134

// The Others dialog (its mode box shares 1046 with the speed box).
#define IDC_OTHERS_EXEC 1111
#define IDC_OTHERS_RES 1112
#define IDC_OTHERS_BROWSE 1114

// Check Port.
#define IDC_MAINMOTOR 1031
#define IDC_FEEDERUP 1032
#define IDC_FEEDERDOWN 1033
#define IDC_PICKUP 1034
#define IDC_SEPARATE 1035
#define IDC_REGIST 1036
#define IDC_SCSIID 1044
#define IDC_DIPSW 1045
#define IDC_SPEED 1046
#define IDC_SENSOR_FIRST 1059
#define IDC_POWERLED 1066
#define IDC_LED1 1081
