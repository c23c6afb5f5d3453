// Registration of the ad shell: its bridge to the host, the switches and the start screens.
#include "shell/register.h"

#include "shell/adss.h"
#include "shell/switches.h"
#include "shell/start_screens.h"

void registerShellTypes(eng::Registry& r) {
  r.add<ADSS>();
  r.add<GameName>();
  r.add<EmailManager>();
  r.add<PolicyManager>();
  r.add<KXZhuXiao>();
  r.add<MoreGameManager>();
  r.add<OrbinEventByAndMgr>();
  r.add<OrbinEventByAnd>();
  r.add<Splansh2024>();
  r.add<TarqStart>();
  r.add<homeSrc>();
  r.add<ShowAD>();
  r.add<showYSAd>();
  r.add<BaoXiangClick>();
  r.add<NoCoin>();
  r.add<HuYan>();
  r.add<OnHuYanClose>();
}
