#pragma once

// The selector routines and the handle routines they share.
void DoAbout();
void DoParameters();
void DoPrepare();
void DoStart();
void DoContinue();
void DoFinish();

void LockHandles();
void UnlockHandles();
void CreateDataHandle();
void CreateParametersHandle();
void InitParameters();
void InitData();
