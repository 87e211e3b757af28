// The names of the controls of the main window, the "DUT Data" dialog and the
// "Test Setup" dialog. The numbers are the controls' identities: the window
// layouts create them in the order of their tables (the dialogs' tab order;
// the main window's goes in reading order), and the tests find controls by
// them. Everywhere else a control is named, never numbered.
#pragma once

namespace control {

// The main window, in the order of its layout table.
enum MainWindowControl : int {
    sweepResponseButton = 1001,
    sweepThdButton = 1002,
    signalToNoiseButton = 1003,
    clearGraphButton = 1004,
    gpibConnectButton = 1005,
    gpibDisconnectButton = 1006,
    runAllTestsButton = 1009,
    saveDataFileButton = 1010,
    startFrequencyBox = 1013,
    stopFrequencyBox = 1014,
    outputLevelCaption = 1018,
    loadCaption = 1019,
    startFrequencyCaption = 1020,
    stopFrequencyCaption = 1021,
    pointsPerDecadeCaption = 1022,
    thdScaleCaption = 1023,
    outputLevelUnit = 1024,
    loadUnit = 1025,
    startFrequencyUnit = 1026,
    stopFrequencyUnit = 1027,
    startFrequencyAxisLabel = 1028,   // under the graph's left end
    stopFrequencyAxisLabel = 1031,    // under the graph's right end
    thdScaleTopLabel = 1032,
    thdScaleBottomLabel = 1033,       // the THD+N axis' bottom, five decades under its top
    responseScaleTopLabel = 1034,
    responseScaleBottomLabel = 1035,
    powerCaption = 1036,
    snrCaption = 1037,
    inputsFrame = 1039,
    actionsFrame = 1040,
    powerReadout = 1041,
    snrReadout = 1042,
    graphArea = 1044,
    gainReadout = 1045,
    gainCaption = 1046,
    pointsPerDecadeCombo = 1043,
    printButton = 1048,               // PRINT LAST DATA PAIR
    responseScaleLabel4 = 1049,       // 4/5 of the way up the response scale
    stopButton = 1050,                // enabled while a power sweep measures
    outputLevelCombo = 1051,
    loadCombo = 1052,
    thdScaleCombo = 1053,
    responseScaleLabel3 = 1054,       // 3/5
    responseScaleLabel2 = 1055,       // 2/5
    responseScaleLabel1 = 1056,       // 1/5
    thdScaleLabel4 = 1065,            // 4/5 of the way up the THD scale
    thdScaleLabel3 = 1066,
    thdScaleLabel2 = 1067,
    thdScaleLabel1 = 1068,
    responseMaxCaption = 1070,
    responseMinCaption = 1072,
    responseMaxCombo = 1074,
    responseMinCombo = 1075,
    // The power sweep's frame, to the right of the actions, and its graph
    // beside the main graph.
    powerSweepFrame = 1076,
    powerFrequencyCaption = 1077,
    powerFrequencyBox = 1078,
    powerFrequencyUnit = 1079,
    powerStopThdCaption = 1080,
    powerStopThdBox = 1081,
    powerStopThdUnit = 1082,
    powerMaxCaption = 1083,
    powerMaxBox = 1084,               // empty: no maximum
    powerMaxUnit = 1085,
    sweepPowerButton = 1086,
    power1PercentCaption = 1087,
    power1PercentReadout = 1088,
    power1PercentUnit = 1089,
    power10PercentCaption = 1090,
    power10PercentReadout = 1091,
    power10PercentUnit = 1092,
    powerGraphArea = 1093,
    powerThdLabel100 = 1094,          // the THD+N decades beside the power graph, top down
    powerThdLabel10 = 1095,
    powerThdLabel1 = 1096,
    powerThdLabel01 = 1097,
    powerThdLabel001 = 1098,
    powerThdLabel0001 = 1099,
    powerAxisLeftLabel = 1100,        // the power at the graph's left end
    powerAxisRightLabel = 1101,       // and at its right end
    powerGraphCaption = 1102,
    // The amplifier on the bench and the station's one action, along the top:
    // the DUT texts as fields, TEST AMPLIFIER, its verdict, and a status line.
    unitFrame = 1103,
    unitModelCaption = 1104,
    unitModelBox = 1105,
    unitSerialCaption = 1106,
    unitSerialBox = 1107,             // Enter here starts TEST AMPLIFIER
    operatorCaption = 1108,
    operatorBox = 1109,
    unitCommentsCaption = 1110,
    unitCommentsBox = 1111,
    testAmplifierButton = 1112,
    testSetupButton = 1113,           // opens the "Test Setup" dialog
    verdictReadout = 1114,            // PASS or FAIL in large type, empty before a verdict
    verdictDetail = 1115,             // the failing figures, or what the run came to
    setupSummary = 1116,              // plan, limits and results folder in one line
    statusLine = 1117,                // what the analyzer is being waited for, files saved
    thdUnitCombo = 1120,              // the THD+N axis read in "%" or "dB", beside the THD scale
    exportGraphsButton = 1121,        // the graphs as an SVG or PNG file
};

// The "DUT Data" dialog, in the order of its layout table.
enum DutDialogControl : int {
    modelBox = 1057,
    serialBox = 1058,
    commentsBox = 1059,
    modelCaption = 1060,
    serialCaption = 1061,
    commentsCaption = 1062,
    wordLimitCaption = 1069,          // "(45 words max)"
    okButton = 1063,
    cancelButton = 1118,
};

// The "Test Setup" dialog: the phases of TEST AMPLIFIER, where its files go,
// the limits that judge it and the test plan.
enum TestSetupControl : int {
    phasesFrame = 1201,
    gainGuardCheck = 1202,
    signalToNoiseCheck = 1203,
    responseCheck = 1204,
    thdCheck = 1205,
    powerSweepCheck = 1206,
    resultsFolderCaption = 1207,
    resultsFolderBox = 1208,
    resultsFolderBrowse = 1209,
    limitsCaption = 1210,
    limitsBox = 1211,
    limitsBrowse = 1212,
    planCaption = 1213,
    planBox = 1214,                   // the plan's file, read-only
    planOpenButton = 1215,
    planSaveButton = 1216,
    planLockCheck = 1217,
    setupOkButton = 1218,
    setupCancelButton = 1219,
};

}  // namespace control
