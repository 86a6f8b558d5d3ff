// The desktop program's behaviour without a toolkit: the controller driven through a view that
// records what it is asked, answers the dialogs and runs a small event loop, against a real HTTP
// server on loopback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Atualizacao.h"
#include "ControladorPrincipal.h"
#include "LayoutDeTeste.h"
#include "Plataforma.h"
#include "Regras.h"
#include "TabelaDialogos.h"
#include "TravaDaInstalacao.h"

namespace atualizador::teste {
namespace {

namespace fs = std::filesystem;
using janelas::ControladorPrincipal;
using janelas::TipoDialogo;
using janelas::VistaPrincipal;

// Records each request of the controller as one line of text, in order.
class VistaDeTeste final : public VistaPrincipal {
 public:
  std::string texto;  // the install directory box
  janelas::OpcoesMarcadas opcoes{false, false, false};
  std::vector<std::string> pedidos;
  struct Dialogo {
    TipoDialogo tipo;
    std::string texto;
    bool operator==(const Dialogo&) const = default;
  };
  std::vector<Dialogo> dialogos;
  std::deque<bool> respostas;  // to confirmations; Yes when empty
  // Runs on each pass of the event loop, as a handler started by the person would.
  std::function<void()> aCadaPassagem;
  bool aguardeAberto = false;
  bool botoesHabilitados = true;
  int fechamentos = 0;

  std::string TextoDiretorio() const override { return texto; }
  void MostrarDiretorio(const std::string& t) override {
    texto = t;
    pedidos.push_back("diretorio " + t);
  }
  janelas::OpcoesMarcadas Opcoes() const override { return opcoes; }
  void HabilitarBotoesExecucao(bool habilitar) override {
    botoesHabilitados = habilitar;
    pedidos.push_back(habilitar ? "botoes on" : "botoes off");
  }
  void DefinirStatus(const std::string& t) override { pedidos.push_back("status " + t); }
  void FocarDiretorio() override { pedidos.push_back("foco"); }
  void Fechar(Quando quando) override {
    ++fechamentos;
    pedidos.push_back(quando == Quando::Agora ? "fechar" : "fechar depois");
  }
  bool MostrarDialogo(TipoDialogo tipo, const std::string& t) override {
    dialogos.push_back({tipo, t});
    pedidos.push_back("dialogo " + t);
    if (tipo != TipoDialogo::Confirmacao || respostas.empty()) return true;
    const bool r = respostas.front();
    respostas.pop_front();
    return r;
  }
  void Aguarde(const std::optional<std::string>& arquivo) override {
    if (arquivo && !aguardeAberto) pedidos.push_back("aguarde abre");
    aguardeAberto = arquivo.has_value();
    pedidos.push_back(arquivo ? "aguarde " + *arquivo : "aguarde fecha");
  }
  void AndamentoAguarde(int posicao, const std::string& linha) override {
    pedidos.push_back("andamento " + std::to_string(posicao) + " " + linha);
  }
  void Beep() override { pedidos.push_back("beep"); }
  void ProcessarEventos() override {
    if (aCadaPassagem) aCadaPassagem();
  }
  void ProcessarEventosAte(const std::function<bool()>& pronto) override {
    for (;;) {
      ProcessarEventos();
      if (pronto()) return;
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return acordado_; });
      acordado_ = false;
    }
  }
  void Despertar() override {
    {
      std::lock_guard lock(mutex_);
      acordado_ = true;
    }
    cv_.notify_all();
  }

  bool Pediu(const std::string& pedido) const {
    return std::find(pedidos.begin(), pedidos.end(), pedido) != pedidos.end();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool acordado_ = false;
};

class Controlador : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DefinirSemProxy();
    LayoutDeTeste::Opcoes o;
    o.dlls = false;
    o.whatsapp = false;
    publicado_ = new LayoutDeTeste(o);
  }
  static void TearDownTestSuite() {
    delete publicado_;
    publicado_ = nullptr;
  }

  // Settings that point at the published layout, with this test's own install directory.
  std::function<Configuracao()> Carregador(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> mapa = layout_.Configuracoes();
    for (auto& [chave, valor] : extra) mapa[chave] = valor;
    return [mapa] { return Configuracao::Carregar(mapa, std::nullopt); };
  }
  std::string Instalacao() const { return layout_.instalacao().string(); }

  static inline LayoutDeTeste* publicado_ = nullptr;
  LayoutDeTeste layout_{publicado_->servidor()};
  VistaDeTeste vista_;
};

// Each kind of dialog has a row of its own in the table, with a title: no two kinds look alike.
// (Each front end's test shows a dialog of each kind and compares it with its row.)
TEST(TabelaDialogos, CadaTipoComTituloIconeEBotoes) {
  const TipoDialogo tipos[] = {TipoDialogo::Erro, TipoDialogo::Confirmacao, TipoDialogo::Mensagem,
                               TipoDialogo::Excecao};
  for (const TipoDialogo tipo : tipos) {
    const janelas::AparenciaDialogo a = janelas::Aparencia(tipo);
    SCOPED_TRACE(static_cast<int>(tipo));
    EXPECT_NE(std::string(a.titulo), "");
    for (const TipoDialogo outro : tipos) {
      if (outro == tipo) continue;
      const janelas::AparenciaDialogo o = janelas::Aparencia(outro);
      EXPECT_FALSE(std::string(a.titulo) == o.titulo && a.icone == o.icone && a.simNao == o.simNao)
          << static_cast<int>(outro);
    }
  }
}

TEST(TabelaDialogos, CadaLinhaSeparadaPorCrEmSuaPropriaLinha) {
  const std::pair<std::string, std::string> casos[] = {
      {"Um\rDois\r\nTres", "Um\nDois\nTres"},
      {"\r\r", "\n\n"},
      {"fim\r", "fim\n"},
      {"a\nb & c", "a\nb & c"},
      {"", ""},
  };
  for (const auto& [entrada, esperado] : casos) {
    EXPECT_EQ(janelas::TextoExibido(entrada), esperado);
  }
}

TEST(Regras, DiretorioAparadoSoNasPontas) {
  const std::pair<std::string, std::string> casos[] = {
      {"  /srv/ZELMOR Vadadi \t\r\n", "/srv/ZELMOR Vadadi"},
      {"C:\\ZELMOR Vadadi\\", "C:\\ZELMOR Vadadi\\"},
      {std::string("\x01\x1f x \x7f", 7), "x \x7f"},
      {"   ", ""},
      {" São Paulo ", "São Paulo"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // a no-break space is no control
  };
  for (const auto& [entrada, esperado] : casos) {
    EXPECT_EQ(janelas::AparaControles(entrada), esperado);
  }
}

TEST_F(Controlador, IniciarMostraODiretorioEEditarAparaAsPontas) {
  ControladorPrincipal c(vista_, Carregador());
  c.Iniciar();
  EXPECT_EQ(vista_.pedidos, std::vector<std::string>{"diretorio " + Instalacao()});
  EXPECT_EQ(c.Diretorio(), Instalacao());
  vista_.texto = "  /outro \t";
  EXPECT_EQ(c.Diretorio(), Instalacao());  // typing alone changes nothing
  c.DiretorioEditado();
  EXPECT_EQ(c.Diretorio(), "/outro");
  EXPECT_EQ(vista_.texto, "  /outro \t");  // the box keeps what was typed
}

// Settings that cannot be read: the window opens on the default directory, and each button
// that needs them shows the failure in the exception dialog; nothing else happens.
TEST_F(Controlador, ConfiguracaoInvalidaEhMostradaPorCadaBotao) {
  int leituras = 0;
  ControladorPrincipal c(vista_, [&]() -> Configuracao {
    ++leituras;
    throw ErroConfiguracao("Configuração inválida: ATUALIZADOR_TEMPO_SEM_DADOS.");
  });
  c.Iniciar();
  EXPECT_EQ(vista_.texto, DiretorioPadrao());
  EXPECT_TRUE(vista_.dialogos.empty());
  c.Downloads();
  c.CriarParametros();
  const std::vector<VistaDeTeste::Dialogo> esperado = {
      {TipoDialogo::Excecao, "Configuração inválida: ATUALIZADOR_TEMPO_SEM_DADOS."},
      {TipoDialogo::Excecao, "Configuração inválida: ATUALIZADOR_TEMPO_SEM_DADOS."}};
  EXPECT_EQ(vista_.dialogos, esperado);
  EXPECT_EQ(leituras, 3);  // read again by each button, so that a mended file is taken
  EXPECT_FALSE(vista_.Pediu("botoes off"));
  EXPECT_FALSE(vista_.aguardeAberto);
  EXPECT_FALSE(c.EmAtualizacao());
  EXPECT_EQ(vista_.fechamentos, 0);
}

// A run that succeeds: buttons off and the wait window naming each file while it lasts, the
// success message, then buttons back, and the window closes only once the handler has
// returned; a close request during the run is refused.
TEST_F(Controlador, ExecucaoComSucessoFechaAJanelaDepoisDoTratador) {
  ControladorPrincipal c(vista_, Carregador());
  c.Iniciar();
  bool podiaFecharDurante = true;
  bool emAtualizacaoDurante = false;
  vista_.aCadaPassagem = [&] {
    podiaFecharDurante = podiaFecharDurante && c.PodeFechar();
    emAtualizacaoDurante = emAtualizacaoDurante || c.EmAtualizacao();
  };
  c.Downloads();

  EXPECT_FALSE(podiaFecharDurante);
  EXPECT_TRUE(emAtualizacaoDurante);
  EXPECT_TRUE(c.PodeFechar());
  EXPECT_FALSE(c.EmAtualizacao());
  ASSERT_FALSE(vista_.dialogos.empty());
  EXPECT_EQ(vista_.dialogos.back(),
            (VistaDeTeste::Dialogo{TipoDialogo::Mensagem, "Download realizado com sucesso!"}));
  EXPECT_EQ(vista_.fechamentos, 1);
  EXPECT_EQ(vista_.pedidos.back(), "fechar depois");  // after everything else
  // The order of what the window showed.
  const auto pos = [&](const std::string& p) {
    return std::find(vista_.pedidos.begin(), vista_.pedidos.end(), p) - vista_.pedidos.begin();
  };
  EXPECT_LT(pos("botoes off"), pos("aguarde abre"));
  EXPECT_LT(pos("aguarde abre"), pos("aguarde REZERODuzozi.exe"));
  EXPECT_LT(pos("aguarde REZERODuzozi.exe"), pos("aguarde fecha"));
  EXPECT_LT(pos("aguarde fecha"), pos("botoes on"));
  EXPECT_LT(pos("botoes on"), pos("fechar depois"));
  EXPECT_FALSE(vista_.aguardeAberto);
  EXPECT_TRUE(fs::exists(layout_.instalacao() / "REZERODuzozi.exe"));
}

// An install directory that cannot be created: the focus goes back to the box, the window stays.
TEST_F(Controlador, DiretorioInvalidoDevolveOFoco) {
  const fs::path arquivo = layout_.base() / "um-arquivo";
  std::ofstream(arquivo) << "x";
  ControladorPrincipal c(vista_, Carregador());
  c.Iniciar();
  vista_.texto = (arquivo / "sub").string();
  c.DiretorioEditado();
  c.Downloads();
  EXPECT_TRUE(vista_.Pediu("foco"));
  EXPECT_EQ(vista_.fechamentos, 0);
  EXPECT_TRUE(vista_.botoesHabilitados);
  EXPECT_FALSE(vista_.aguardeAberto);
}

// The program asked to end while a file is on its way: the run stops through its failure path,
// and the window closes once it is over; asked with no run, it closes at once.
TEST_F(Controlador, EncerramentoCancelaAExecucaoEFechaNoFim) {
  ControladorPrincipal c(vista_, Carregador());
  c.Iniciar();
  bool pedido = false;
  int fechamentosDurante = -1;
  vista_.aCadaPassagem = [&] {
    if (!pedido && vista_.Pediu("aguarde REZERODuzozi.exe")) {
      pedido = true;
      c.PedirEncerramento();
      fechamentosDurante = vista_.fechamentos;
    }
  };
  c.Downloads();
  ASSERT_TRUE(pedido);
  EXPECT_EQ(fechamentosDurante, 0);  // not while the run still uses the window
  EXPECT_EQ(vista_.fechamentos, 1);
  EXPECT_EQ(vista_.pedidos.back(), "fechar depois");
  EXPECT_FALSE(vista_.Pediu("dialogo Download realizado com sucesso!"));

  VistaDeTeste outra;
  ControladorPrincipal semExecucao(outra, Carregador());
  semExecucao.Iniciar();
  semExecucao.PedirEncerramento();
  EXPECT_EQ(outra.pedidos.back(), "fechar depois");
  semExecucao.Sair();
  EXPECT_EQ(outra.pedidos.back(), "fechar");
}

// The parameters command writes while no update run holds its folder. Another program's run
// (a lock held elsewhere) refuses it before anything is asked; a run of this same window, in
// whose wait the button was pressed, does not: the command goes on (here to the missing
// central database settings).
TEST_F(Controlador, ParametrosRespeitamATravaDeOutraExecucao) {
  const std::string semCentral =
      "Configuração ausente: ";  // the start of what a missing setting says
  fs::create_directories(layout_.instalacao() / ".atualizador");
  {
    TravaDeArquivo outra;
    ASSERT_EQ(TravarDiretorio(layout_.instalacao(), outra), TravaDeArquivo::Situacao::Obtida);
    ControladorPrincipal c(vista_, Carregador());
    c.Iniciar();
    c.CriarParametros();
    ASSERT_EQ(vista_.dialogos.size(), 1u);
    EXPECT_EQ(vista_.dialogos[0],
              (VistaDeTeste::Dialogo{TipoDialogo::Erro, MensagemEmAndamento(Instalacao())}));
    EXPECT_FALSE(fs::exists(layout_.instalacao() / "Parametros.DAT"));
  }

  vista_.dialogos.clear();
  ControladorPrincipal c(vista_, Carregador());
  c.Iniciar();
  bool clicou = false;
  vista_.aCadaPassagem = [&] {
    if (!clicou && vista_.Pediu("aguarde REZERODuzozi.exe")) {
      clicou = true;
      c.CriarParametros();
    }
  };
  c.Downloads();
  ASSERT_TRUE(clicou);
  ASSERT_GE(vista_.dialogos.size(), 2u);
  EXPECT_EQ(vista_.dialogos[0].tipo, TipoDialogo::Excecao);
  EXPECT_EQ(vista_.dialogos[0].texto.rfind(semCentral, 0), 0u) << vista_.dialogos[0].texto;
  EXPECT_EQ(vista_.dialogos.back(),
            (VistaDeTeste::Dialogo{TipoDialogo::Mensagem, "Download realizado com sucesso!"}));
}

}  // namespace
}  // namespace atualizador::teste
