// A stand-in for the host's activity in the bridge tests: records every call it receives and
// answers through the native method that the game registers.
import java.util.ArrayList;
import java.util.List;

public class TestHost {
  private final List<String> calls = new ArrayList<>();

  public native void sendMessage(String object, String method, String value);

  public synchronized String drain() {
    String out = String.join("\n", calls);
    calls.clear();
    return out;
  }

  private synchronized void record(String line) { calls.add(line); }

  public void ShowAD_YS() { record("ShowAD_YS"); }
  public void ShowAD_JL() { record("ShowAD_JL"); }
  public void ShowJLVideo() { record("ShowJLVideo"); }
  public void ShowAD_Panel() { record("ShowAD_Panel"); }
  public void GameExit() { record("GameExit"); }
  public void CleanPackageData() { record("CleanPackageData"); }
  public void StartGame() { record("StartGame"); }
  public void Policy() { record("Policy"); }
  public void MoreGame() { record("MoreGame"); }
  public void SetGameName(String o, String m, String v) { record("SetGameName|" + o + "|" + m + "|" + v); }
  public void SetEmail(String o, String m, String v) { record("SetEmail|" + o + "|" + m + "|" + v); }
  public void SetPolicy(String o, String m, String v) { record("SetPolicy|" + o + "|" + m + "|" + v); }
  public void SetZhuXiao(String o, String m, String v) { record("SetZhuXiao|" + o + "|" + m + "|" + v); }
  public void SetMoreGame(String o, String m, String v) { record("SetMoreGame|" + o + "|" + m + "|" + v); }
  public void SetOrbinEvent(String o, String m, String v) { record("SetOrbinEvent|" + o + "|" + m + "|" + v); }

  public void Throwing() { record("Throwing"); throw new IllegalStateException("host failure"); }

  // Answers from another thread, as a real host's callbacks may.
  public void answerLater(final String o, final String m, final String v) throws InterruptedException {
    Thread t = new Thread(() -> sendMessage(o, m, v));
    t.start();
    t.join();
  }
}
