#include "ads/AdsManager.h"

AdsManager* AdsManager::Instance = nullptr;
