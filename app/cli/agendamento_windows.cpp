// The nightly task through the Task Scheduler 2.0 API (taskschd.h): a task of the SYSTEM
// account, with the highest rights, that runs atualizador-cli atualizar daily or at logon.
#include <taskschd.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "Agendamento.h"
#include "Texto.h"

namespace atualizador::cli {

namespace {

// wchar_t has 16 bits on Windows, so the UTF-16 units are copied one to one and surrogate pairs
// stay whole.
std::wstring Largo(const std::string& utf8) {
  const std::u16string t = Utf8ParaUtf16(utf8);
  return std::wstring(t.begin(), t.end());
}

// A BSTR freed when it goes.
class Bstr {
 public:
  // Used as a temporary in a call's arguments, it lives until the full expression ends, which
  // covers the whole COM call.
  explicit Bstr(const std::wstring& texto) : b_(SysAllocString(texto.c_str())) {}
  ~Bstr() { SysFreeString(b_); }
  // A copy would hold the same BSTR and free it a second time.
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

// A COM pointer released when it goes.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_ != nullptr) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  // Gives the address for a COM out parameter. The pointer is overwritten without a Release, so it
  // may be used only while this one holds nothing.
  T** operator&() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Falha("NewTask", E_ACCESSDENIED) gives "NewTask falhou (HRESULT 0x80070005)". snprintf cuts a
// longer text to fit the buffer.
std::string Falha(const char* passo, HRESULT hr) {
  char texto[160];
  std::snprintf(texto, sizeof texto, "%s falhou (HRESULT 0x%08lX)", passo,
                static_cast<unsigned long>(hr));
  return texto;
}

// COM for the calling thread, while it lives.
class ApartamentoCom {
 public:
  ApartamentoCom() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ApartamentoCom() {
    // S_FALSE, for a thread already initialised in the same mode, is a success as well and needs
    // its own CoUninitialize. RPC_E_CHANGED_MODE is a failure that took no reference, so nothing
    // is undone for it.
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ApartamentoCom(const ApartamentoCom&) = delete;
  ApartamentoCom& operator=(const ApartamentoCom&) = delete;
  // Already initialised another way by this thread counts as ready.
  HRESULT Resultado() const { return hr_ == RPC_E_CHANGED_MODE ? S_OK : hr_; }

 private:
  HRESULT hr_;
};

// The Task Scheduler of the local machine, connected; released before COM ends.
class Agendador {
 public:
  // A constructor returns no result, so the first failure is left in `erro_` and the rest is
  // skipped. Callers must look at Erro() before using `->`, as the service pointer may still be
  // null.
  Agendador() {
    HRESULT hr = com_.Resultado();
    if (FAILED(hr)) {
      erro_ = Falha("CoInitializeEx", hr);
      return;
    }
    hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                          reinterpret_cast<void**>(&servico_));
    if (FAILED(hr)) {
      erro_ = Falha("CoCreateInstance(TaskScheduler)", hr);
      return;
    }
    // Four empty values stand for the local machine and the current user's own credentials.
    VARIANT vazio;
    VariantInit(&vazio);
    hr = servico_->Connect(vazio, vazio, vazio, vazio);
    if (FAILED(hr)) erro_ = Falha("ITaskService::Connect", hr);
  }

  const std::string& Erro() const { return erro_; }
  ITaskService* operator->() const { return servico_.get(); }

 private:
  ApartamentoCom com_;  // first: ends last
  Com<ITaskService> servico_;
  std::string erro_;
};

// The task's folder, made when missing.
std::string AbrirPasta(Agendador& agendador, Com<ITaskFolder>& pasta) {
  // Any failure to open the folder is taken as "not there yet". If the reason was another one,
  // CreateFolder fails in its turn and its code is the one reported. The root is opened first
  // because the new folder is created from it.
  HRESULT hr;
  Com<ITaskFolder> raiz;
  if (FAILED(hr = agendador->GetFolder(Bstr(L"\\"), &raiz))) return Falha("GetFolder(\\)", hr);
  if (FAILED(agendador->GetFolder(Bstr(Largo(kPastaDaTarefa)), &pasta))) {
    VARIANT vazio;
    VariantInit(&vazio);
    if (FAILED(hr = raiz->CreateFolder(Bstr(Largo(kPastaDaTarefa)), vazio, &pasta))) {
      return Falha("CreateFolder", hr);
    }
  }
  return "";
}

// Who runs the task and how: its description, the SYSTEM account, the settings.
std::string DefinirConta(ITaskDefinition* tarefa) {
  HRESULT hr;
  {
    Com<IRegistrationInfo> info;
    // The author and description are only for display, so a failure here does not stop the
    // registration.
    if (SUCCEEDED(tarefa->get_RegistrationInfo(&info))) {
      info->put_Author(Bstr(L"ZELMOR"));
      info->put_Description(Bstr(L"Atualiza o sistema ZELMOR Vadadi (atualizador-cli atualizar)."));
    }
  }
  {
    Com<IPrincipal> principal;
    if (FAILED(hr = tarefa->get_Principal(&principal))) return Falha("get_Principal", hr);
    // The account is given by its SID because its name changes with the language of Windows. As a
    // service account it needs no password.
    principal->put_UserId(Bstr(L"S-1-5-18"));  // SYSTEM
    principal->put_LogonType(TASK_LOGON_SERVICE_ACCOUNT);
    principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST);
  }
  Com<ITaskSettings> ajustes;
  if (FAILED(hr = tarefa->get_Settings(&ajustes))) return Falha("get_Settings", hr);
  // A start missed while the computer was off is made up for once it is possible.
  ajustes->put_StartWhenAvailable(VARIANT_TRUE);
  // The scheduler's defaults neither start a task on battery power nor let it go on there; both
  // are turned off so that a laptop is updated too.
  ajustes->put_DisallowStartIfOnBatteries(VARIANT_FALSE);
  ajustes->put_StopIfGoingOnBatteries(VARIANT_FALSE);
  // An ISO 8601 duration of four hours, after which the scheduler stops the run.
  ajustes->put_ExecutionTimeLimit(Bstr(L"PT4H"));
  // A start that comes while the task is still running is dropped, so two runs of it never
  // overlap.
  ajustes->put_MultipleInstances(TASK_INSTANCES_IGNORE_NEW);
  return "";
}

// When the task runs, and what it runs.
std::string DefinirGatilhoEAcao(ITaskDefinition* tarefa, const Agendamento& a,
                                const std::string& executavel) {
  HRESULT hr;
  {
    Com<ITriggerCollection> gatilhos;
    if (FAILED(hr = tarefa->get_Triggers(&gatilhos))) return Falha("get_Triggers", hr);
    Com<ITrigger> gatilho;
    const bool diario = a.quando == Agendamento::Quando::Diario;
    // The logon trigger gets no user of its own, so it fires when any user logs on.
    if (FAILED(hr = gatilhos->Create(diario ? TASK_TRIGGER_DAILY : TASK_TRIGGER_LOGON, &gatilho))) {
      return Falha("ITriggerCollection::Create", hr);
    }
    if (diario) {
      wchar_t inicio[32];
      // Hour 3 and minute 0 end the text in "T03:00:00". The day lies in the past, so the trigger
      // is active from the moment of registration and only the time of day matters.
      std::swprintf(inicio, 32, L"2020-01-01T%02d:%02d:00", a.hora, a.minuto);
      gatilho->put_StartBoundary(Bstr(inicio));
      Com<IDailyTrigger> diaria;
      // The interval belongs to IDailyTrigger and not to the general ITrigger, hence the query; 1
      // means every day.
      if (SUCCEEDED(
              gatilho->QueryInterface(IID_IDailyTrigger, reinterpret_cast<void**>(&diaria)))) {
        diaria->put_DaysInterval(1);
      }
    }
  }
  Com<IActionCollection> acoes;
  if (FAILED(hr = tarefa->get_Actions(&acoes))) return Falha("get_Actions", hr);
  Com<IAction> acao;
  if (FAILED(hr = acoes->Create(TASK_ACTION_EXEC, &acao))) return Falha("Create(EXEC)", hr);
  Com<IExecAction> execucao;
  if (FAILED(hr = acao->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&execucao)))) {
    return Falha("IExecAction", hr);
  }
  // The program and its arguments are separate fields, so LinhaDaTarefa gives only what follows
  // the program's name.
  execucao->put_Path(Bstr(Largo(executavel)));
  execucao->put_Arguments(Bstr(Largo(LinhaDaTarefa(a))));
  return "";
}

}  // namespace

// The definition is built in memory and nothing is stored until RegisterTaskDefinition. A failure
// before that leaves an existing task as it was, though the folder may already have been created.
std::string RegistrarTarefa(const Agendamento& a, const std::string& executavel) {
  Agendador agendador;
  if (!agendador.Erro().empty()) return agendador.Erro();
  Com<ITaskFolder> pasta;
  std::string erro = AbrirPasta(agendador, pasta);
  if (!erro.empty()) return erro;
  HRESULT hr;
  Com<ITaskDefinition> tarefa;
  if (FAILED(hr = agendador->NewTask(0, &tarefa))) return Falha("NewTask", hr);
  erro = DefinirConta(tarefa.get());
  if (erro.empty()) erro = DefinirGatilhoEAcao(tarefa.get(), a, executavel);
  if (!erro.empty()) return erro;

  VARIANT usuario, vazio;
  VariantInit(&vazio);
  VariantInit(&usuario);
  // The account and logon type repeat those that DefinirConta put in the definition; a change to
  // one must be made in both.
  usuario.vt = VT_BSTR;
  usuario.bstrVal = SysAllocString(L"S-1-5-18");
  Com<IRegisteredTask> registrada;
  hr =
      pasta->RegisterTaskDefinition(Bstr(Largo(kNomeDaTarefa)), tarefa.get(), TASK_CREATE_OR_UPDATE,
                                    usuario, vazio, TASK_LOGON_SERVICE_ACCOUNT, vazio, &registrada);
  // Frees the BSTR held by the VARIANT, before the result is tested so that both ways out release
  // it.
  VariantClear(&usuario);
  if (FAILED(hr)) return Falha("RegisterTaskDefinition", hr);
  return "";
}

std::string RemoverTarefa(bool& existia) {
  existia = false;
  Agendador agendador;
  if (!agendador.Erro().empty()) return agendador.Erro();
  Com<ITaskFolder> pasta;
  // A folder that cannot be opened counts as no task: success, with `existia` false.
  if (FAILED(agendador->GetFolder(Bstr(Largo(kPastaDaTarefa)), &pasta))) return "";
  const HRESULT hr = pasta->DeleteTask(Bstr(Largo(kNomeDaTarefa)), 0);
  // A task already gone is no failure either, so removing twice succeeds.
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
      hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
    return "";
  }
  if (FAILED(hr)) return Falha("DeleteTask", hr);
  existia = true;
  // The folder goes too when nothing else is in it (it refuses otherwise).
  Com<ITaskFolder> raiz;
  // The task is already deleted at this point, so the outcome of this tidying does not change the
  // result.
  if (SUCCEEDED(agendador->GetFolder(Bstr(L"\\"), &raiz))) {
    raiz->DeleteFolder(Bstr(Largo(kPastaDaTarefa)), 0);
  }
  return "";
}

}  // namespace atualizador::cli
