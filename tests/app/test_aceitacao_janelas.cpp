// A clerk's first day through the windows, on a real X server (run under Xvfb with the xcb
// platform), from an empty program folder to an authorized, printed, mailed, cancelled and
// corrected invoice, a voided range and the accountant package.
//
// The first start is the real executable, driven by a key press (xdotool). The rest is the same
// program built the way main() builds it, inside this process, driven by mouse clicks and key
// presses sent to its widgets (QTest) from a script thread: the program's own event loop runs
// on the main thread and its modal windows open and close as they do for a person. The script
// waits for each window, row, file or mail with a deadline, checks the database rows, the files
// and the mail that arrived, and leaves one picture of the screen per step under
// <build>/aceitacao.
//
// A step that cannot be done through the windows as they are fails saying what stops it, and
// the script goes on by the shortest honest way round (said where it is taken), so one run
// reports every step.
#include "tests/core/json/ApiSim.h"
#include "tests/core/mail/ServidorSmtpTeste.h"
#include "tests/tools/sefaz-sim/ApoioSefazSim.h"
#include "tests/widgets/AmbienteQt.h"

#include "app/Formulario.PrimeiroInicio.h"
#include "app/Formulario.Principal.h"
#include "app/Sistema.Formulario.Splash.h"
#include "core/Helper.System.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Email.Nfe.h"
#include "issuing/ui/Formulario.NfeMensagemStatus.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Grade.Consulta.h"
#include "widgets/Sistema.Formulario.Aguarde.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSemaphore>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Readable texts in test failures.
inline void PrintTo(const QString &aTexto, std::ostream *aSaida) {
  *aSaida << '"' << aTexto.toStdString() << '"';
}

namespace {

// Types aTexto key by key; a letter outside ASCII goes as the key of that letter carrying
// its text, as a keyboard with it sends.
void TeclasDe(QWidget *aCampo, const QString &aTexto) {
  for (const QChar c : aTexto) {
    if (c.unicode() < 128)
      QTest::keyClick(aCampo, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, aCampo, Qt::Key(c.toUpper().unicode()), QString(c),
                          Qt::NoModifier);
  }
}

// A step that cannot go on: the script stops there (the failure is already recorded).
struct TParada {
  std::string Motivo;
};

// The part of the script that talks to the program: everything that touches a widget runs on
// the main thread (where the program's event loop, or a modal window's, is running), the
// script thread waits for it with a deadline.
class TOperador {
public:
  explicit TOperador(QString aPastaCapturas) : fPastaCapturas(std::move(aPastaCapturas)) {}

  // Runs aFuncao on the main thread and waits for it (at most aMs).
  void Gui(std::function<void()> aFuncao, int aMs = 60000) {
    auto estado = std::make_shared<TEstado>();
    estado->Funcao = std::move(aFuncao);
    QMetaObject::invokeMethod(
        qApp,
        [estado] {
          if (estado->Cancelado) return;
          estado->Funcao();
          estado->Feito.release();
        },
        Qt::QueuedConnection);
    if (!estado->Feito.tryAcquire(1, aMs)) {
      estado->Cancelado = true;
      Para("the program did not answer within " + std::to_string(aMs / 1000) + " s");
    }
  }
  template <class R> R Ler(std::function<R()> aFuncao, int aMs = 60000) {
    R r{};
    Gui([&] { r = aFuncao(); }, aMs);
    return r;
  }
  // Queues aFuncao on the main thread without waiting: a click that opens a modal window
  // returns only when that window closes.
  void Posta(std::function<void()> aFuncao) {
    QMetaObject::invokeMethod(qApp, std::move(aFuncao), Qt::QueuedConnection);
  }
  // Waits until aCondicao (checked on the main thread every 50 ms) holds; false at the deadline.
  bool Espera(std::function<bool()> aCondicao, int aMs = 20000) {
    auto estado = std::make_shared<TEstado>();
    auto condicao = std::make_shared<std::function<bool()>>(std::move(aCondicao));
    Posta([estado, condicao] {
      auto *relogio = new QTimer();
      relogio->setInterval(50);
      QObject::connect(relogio, &QTimer::timeout, relogio, [relogio, estado, condicao] {
        if (estado->Cancelado) {
          relogio->deleteLater();
          return;
        }
        if ((*condicao)()) {
          relogio->stop();
          relogio->deleteLater();
          estado->Feito.release();
        }
      });
      relogio->start();
    });
    const bool ok = estado->Feito.tryAcquire(1, aMs);
    estado->Cancelado = true;
    // A check still running on the main thread ends before what it reads goes out of scope.
    if (!ok) Gui([] {});
    return ok;
  }
  void Exige(std::function<bool()> aCondicao, const std::string &aO, int aMs = 20000) {
    if (!Espera(std::move(aCondicao), aMs)) Para(aO);
  }

  [[noreturn]] void Para(const std::string &aMotivo) {
    ADD_FAILURE() << "[" << fEtapa << "] " << aMotivo;
    Captura("falha");
    throw TParada{aMotivo};
  }

  // The visible top-level window named aCaminho, or with "janela/filho/...", the visible
  // window hosted inside it (main thread only).
  static QWidget *Janela(const QString &aCaminho) {
    const QStringList partes = aCaminho.split('/');
    QWidget *achada = nullptr;
    const QList<QWidget *> janelas = QApplication::topLevelWidgets();
    for (auto it = janelas.rbegin(); it != janelas.rend() && !achada; ++it)
      if ((*it)->isVisible() && (*it)->objectName() == partes.first()) achada = *it;
    for (qsizetype i = 1; i < partes.size() && achada; ++i) {
      QWidget *dentro = nullptr;
      for (QWidget *w : achada->findChildren<QWidget *>(partes[i]))
        if (w->isVisible()) {
          dentro = w;
          break;
        }
      achada = dentro;
    }
    return achada;
  }
  // The visible widget named aNome inside the window aJanela (main thread only).
  template <class T = QWidget> static T *Filho(const QString &aJanela, const QString &aNome) {
    QWidget *j = Janela(aJanela);
    if (!j) return nullptr;
    for (T *w : j->findChildren<T *>(aNome))
      if (w->isVisible()) return w;
    return nullptr;
  }
  // The widget named aNome inside aJanela, shown or not (main thread only).
  static QWidget *Qualquer(const QString &aJanela, const QString &aNome) {
    QWidget *j = Janela(aJanela);
    return j ? j->findChild<QWidget *>(aNome) : nullptr;
  }
  // Brings the field aNome into view as a person does: a click on the tab of every page
  // that hides it.
  void Mostra(const QString &aJanela, const QString &aNome) {
    Exige([=] { return Qualquer(aJanela, aNome) != nullptr; },
          aNome.toStdString() + " is not in " + aJanela.toStdString());
    for (int volta = 0; volta < 4; ++volta) {
      const QPoint alvo = Ler<QPoint>([=] {
        QWidget *w = Qualquer(aJanela, aNome);
        if (!w || w->isVisible()) return QPoint(-1, -1);
        for (QWidget *p = w; p && p->parentWidget(); p = p->parentWidget()) {
          auto *abas = qobject_cast<QTabWidget *>(
              p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr);
          const int indice = abas ? abas->indexOf(p) : -1;
          if (indice >= 0 && abas->currentIndex() != indice) {
            fAbaAlvo = abas->tabBar();
            return abas->tabBar()->tabRect(indice).center();
          }
        }
        return QPoint(-2, -2);
      });
      if (alvo == QPoint(-1, -1)) return;
      if (alvo == QPoint(-2, -2)) Para(aNome.toStdString() + " is hidden and no tab shows it");
      Gui([alvo] { QTest::mouseClick(fAbaAlvo, Qt::LeftButton, Qt::NoModifier, alvo); });
    }
  }
  // The column captions of a grid as the clerk reads them, those that are column names.
  QStringList NomesDeColuna(const QString &aJanela, const QString &aGrade) {
    return Ler<QStringList>([=] {
      QStringList nomes;
      auto *grade = Filho<QAbstractItemView>(aJanela, aGrade);
      auto *tabela = qobject_cast<QTableView *>(grade);
      QAbstractItemModel *modelo = grade ? grade->model() : nullptr;
      for (int c = 0; modelo && c < modelo->columnCount(); ++c) {
        // What the clerk sees: hidden columns keep their names unseen.
        if (tabela && tabela->isColumnHidden(c)) continue;
        const QString t = modelo->headerData(c, Qt::Horizontal).toString();
        if (t.contains('_') || t == QLatin1String("NOME") || t == QLatin1String("DESCRICAO"))
          nomes << t;
      }
      return nomes;
    });
  }
  // True when the window lies inside the screen (1366x768 under the test's X server).
  bool CabeNaTela(const QString &aJanela) {
    return Ler<bool>([=] {
      QWidget *j = Janela(aJanela);
      if (!j) return false;
      QWidget *topo = j->window();
      return QGuiApplication::primaryScreen()->geometry().contains(topo->frameGeometry());
    });
  }
  QString Geometria(const QString &aJanela) {
    return Ler<QString>([=] {
      QWidget *j = Janela(aJanela);
      if (!j) return QString();
      const QRect r = j->window()->frameGeometry();
      return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    });
  }
  QWidget *EsperaJanela(const QString &aNome, int aMs = 20000) {
    Exige([aNome] { return Janela(aNome) != nullptr; },
          "the window " + aNome.toStdString() + " did not open", aMs);
    return Ler<QWidget *>([aNome] { return Janela(aNome); });
  }
  void EsperaFechar(const QString &aNome, int aMs = 20000) {
    Exige([aNome] { return Janela(aNome) == nullptr; },
          "the window " + aNome.toStdString() + " stayed open", aMs);
  }

  // A click of the left button in the middle of the widget (or at aPonto).
  void Clica(const QString &aJanela, const QString &aNome, QPoint aPonto = QPoint()) {
    Mostra(aJanela, aNome);
    Exige([=] { return Filho(aJanela, aNome) != nullptr; },
          aNome.toStdString() + " is not on screen in " + aJanela.toStdString());
    Posta([=] {
      if (QWidget *w = Filho(aJanela, aNome)) {
        w->window()->activateWindow();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier,
                          aPonto.isNull() ? w->rect().center() : aPonto);
      }
    });
  }
  // Focus on the field, everything in it replaced by aTexto typed key by key.
  void Digita(const QString &aJanela, const QString &aNome, const QString &aTexto) {
    Mostra(aJanela, aNome);
    Exige([=] { return Filho(aJanela, aNome) != nullptr; },
          aNome.toStdString() + " is not on screen in " + aJanela.toStdString());
    Gui([=] {
      QWidget *w = Filho(aJanela, aNome);
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
      w->setFocus(Qt::MouseFocusReason);
      QTest::keyClick(w, 'a', Qt::ControlModifier);
      QTest::keyClick(w, Qt::Key_Backspace);
      TeclasDe(w, aTexto);
    });
  }
  void Tecla(const QString &aJanela, const QString &aNome, Qt::Key aTecla, bool aEspera = true) {
    auto acao = [=] {
      QWidget *w = aNome.isEmpty() ? Janela(aJanela) : Filho(aJanela, aNome);
      if (w) QTest::keyClick(w, aTecla);
    };
    if (aEspera)
      Gui(acao);
    else
      Posta(acao);
  }
  QString Texto(const QString &aJanela, const QString &aNome) {
    return Ler<QString>([=] {
      QWidget *w = Filho(aJanela, aNome);
      if (auto *e = qobject_cast<QLineEdit *>(w)) return e->text();
      if (auto *l = qobject_cast<QLabel *>(w)) return l->text();
      if (auto *c = qobject_cast<QComboBox *>(w)) return c->currentText();
      if (auto *p = qobject_cast<QPlainTextEdit *>(w)) return p->toPlainText();
      if (auto *n = qobject_cast<QAbstractSpinBox *>(w)) return n->text();
      return QString();
    });
  }
  // Picks the entry of a drop-down list whose text contains aTexto, with the keyboard.
  void Escolhe(const QString &aJanela, const QString &aNome, const QString &aTexto) {
    Mostra(aJanela, aNome);
    Exige([=] { return Filho<QComboBox>(aJanela, aNome) != nullptr; },
          aNome.toStdString() + " is not on screen in " + aJanela.toStdString());
    const bool achou = Ler<bool>([=] {
      auto *c = Filho<QComboBox>(aJanela, aNome);
      const int alvo = c->findText(aTexto, Qt::MatchContains);
      if (alvo < 0) return false;
      c->setFocus(Qt::TabFocusReason);
      for (int i = 0; i < c->count() && c->currentIndex() != alvo; ++i)
        QTest::keyClick(c, c->currentIndex() < alvo ? Qt::Key_Down : Qt::Key_Up);
      return c->currentIndex() == alvo;
    });
    if (!achou) Para(aNome.toStdString() + " has no entry " + aTexto.toStdString());
  }

  // Clicks the entry aAcao of the pop-up menu aMenu once it is on screen.
  void Menu(const QString &aMenu, const QString &aAcao) {
    Exige([=] { return Janela(aMenu) != nullptr; },
          "the menu " + aMenu.toStdString() + " did not open");
    const bool ok = Ler<bool>([=] {
      auto *m = qobject_cast<QMenu *>(Janela(aMenu));
      QAction *a = m ? m->findChild<QAction *>(aAcao) : nullptr;
      if (!a || !a->isEnabled()) return false;
      fMenuAlvo = m;
      fPontoMenu = m->actionGeometry(a).center();
      return true;
    });
    if (!ok) Para(aAcao.toStdString() + " is not an enabled entry of " + aMenu.toStdString());
    Posta([] { QTest::mouseClick(fMenuAlvo, Qt::LeftButton, Qt::NoModifier, fPontoMenu); });
  }
  // The file chooser: the path typed in its name field, then Enter.
  // Returns the file types the chooser offered.
  QStringList EscolheArquivo(const QString &aCaminho) {
    Exige([] { return DialogoArquivo() != nullptr; }, "the file chooser did not open");
    Captura("escolha-arquivo");
    const QStringList tipos = Ler<QStringList>([] { return DialogoArquivo()->nameFilters(); });
    Gui([aCaminho] {
      QFileDialog *d = DialogoArquivo();
      auto *nome = d->findChild<QLineEdit *>("fileNameEdit");
      nome->setFocus();
      nome->clear();
      TeclasDe(nome, aCaminho);
    });
    Posta([] {
      if (QFileDialog *d = DialogoArquivo())
        QTest::keyClick(d->findChild<QLineEdit *>("fileNameEdit"), Qt::Key_Return);
    });
    Exige([] { return DialogoArquivo() == nullptr; }, "the file chooser stayed open");
    return tipos;
  }
  static QFileDialog *DialogoArquivo() {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) return d;
    return nullptr;
  }
  // A click on the button column aBotao of the list's row for invoice aNumero (scrolled
  // into view first, as a person drags the bar).
  // With aSoSeleciona, the click goes to the row's number cell: the row is chosen.
  void ClicaNaLinha(const QString &aLista, int aNumero, const QString &aBotao,
                    bool aSoSeleciona = false) {
    const auto celula = [=](QModelIndex *aBotaoIndice) {
      auto *grade = qobject_cast<QTableView *>(Filho(aLista, "grdRegistro"));
      auto *modelo = grade ? qobject_cast<TModeloConsulta *>(grade->model()) : nullptr;
      if (!modelo) return false;
      const int colNumero = modelo->ColunaCampo(QStringLiteral("NUMERO"));
      const int colBotao = modelo->ColunaBotao(aBotao);
      for (int r = 0; r < modelo->rowCount(); ++r)
        if (modelo->data(modelo->index(r, colNumero), Qt::DisplayRole).toString().toInt() ==
                aNumero &&
            colBotao >= 0 &&
            modelo->data(modelo->index(r, colBotao), Qt::DisplayRole).toString() == aBotao) {
          *aBotaoIndice = modelo->index(r, aSoSeleciona ? colNumero : colBotao);
          return true;
        }
      return false;
    };
    Exige(
        [=] {
          QModelIndex i;
          return celula(&i);
        },
        "the list shows no " + aBotao.toStdString() + " for NF-e " + std::to_string(aNumero));
    const QPoint ponto = Ler<QPoint>([=] {
      QModelIndex i;
      celula(&i);
      auto *grade = qobject_cast<QTableView *>(Filho(aLista, "grdRegistro"));
      grade->scrollTo(i);
      QApplication::processEvents();
      return grade->visualRect(i).center();
    });
    Posta([=] {
      auto *grade = qobject_cast<QTableView *>(Filho(aLista, "grdRegistro"));
      if (grade) QTest::mouseClick(grade->viewport(), Qt::LeftButton, Qt::NoModifier, ponto);
    });
  }

  // The print dialog: the PDF file "printer", the file name typed, then the print button.
  void ImprimeEmPdf(const QString &aArquivo) {
    const auto dialogo = [] {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QPrintDialog *>(w); d && d->isVisible()) return d;
      return static_cast<QPrintDialog *>(nullptr);
    };
    Exige([=] { return dialogo() != nullptr; }, "the print dialog did not open", 30000);
    const QString escolha = Ler<QString>([=] {
      auto *impressoras = dialogo()->findChild<QComboBox *>("printers");
      if (!impressoras) return QStringLiteral("(no printer list)");
      const int pdf = impressoras->findText("PDF", Qt::MatchContains);
      if (pdf < 0) return QStringLiteral("(no PDF entry)");
      impressoras->setFocus();
      for (int i = 0; i < impressoras->count() && impressoras->currentIndex() != pdf; ++i)
        QTest::keyClick(impressoras, impressoras->currentIndex() < pdf ? Qt::Key_Down : Qt::Key_Up);
      return impressoras->currentText();
    });
    if (!escolha.contains("PDF"))
      Para("the print dialog offers no PDF file: " + escolha.toStdString());
    Gui([=] {
      auto *nome = dialogo()->findChild<QLineEdit *>("filename");
      nome->setFocus();
      QTest::keyClick(nome, 'a', Qt::ControlModifier);
      QTest::keyClick(nome, Qt::Key_Backspace);
      TeclasDe(nome, aArquivo);
    });
    Captura("impressao-pdf");
    Posta([=] {
      QPrintDialog *d = dialogo();
      if (!d) return;
      for (QDialogButtonBox *caixa : d->findChildren<QDialogButtonBox *>())
        for (QAbstractButton *b : caixa->buttons())
          if (caixa->buttonRole(b) == QDialogButtonBox::AcceptRole && b->isVisible()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
          }
    });
    Exige([=] { return dialogo() == nullptr; }, "the print dialog stayed open", 30000);
  }
  // A click on row aLinha of the list widget aNome.
  void ClicaItemLista(const QString &aJanela, const QString &aNome, int aLinha) {
    Mostra(aJanela, aNome);
    Gui([=] {
      auto *lista = Filho<QListWidget>(aJanela, aNome);
      lista->scrollToItem(lista->item(aLinha));
      QTest::mouseClick(lista->viewport(), Qt::LeftButton, Qt::NoModifier,
                        lista->visualItemRect(lista->item(aLinha)).center());
    });
  }

  // The alert band: waits for it, keeps its title and text, answers with a click.
  struct TAlerta {
    QString Titulo, Mensagem;
  };
  TAlerta Alerta(const QString &aEscolha = QStringLiteral("lblSim"), int aMs = 30000) {
    Exige([] { return Janela("frmWindowsAlert") != nullptr; }, "no alert appeared", aMs);
    TAlerta a = Ler<TAlerta>([] {
      QWidget *j = Janela("frmWindowsAlert");
      auto *titulo = j->findChild<QLabel *>("lblTitulo");
      auto *mensagem = j->findChild<QTextEdit *>("memMensagem");
      return TAlerta{titulo ? titulo->text() : QString(),
                     mensagem ? mensagem->toPlainText() : QString()};
    });
    Captura("alerta");
    // "OK" is the first choice of a notice, "SIM" of a question.
    // Answered once the program records it; the next alert may open at once in its place.
    const qsizetype respondidos =
        Ler<qsizetype>([] { return TfrmWindowsAlert::doHistorico().size(); });
    const auto respondido = [respondidos] {
      return TfrmWindowsAlert::doHistorico().size() > respondidos;
    };
    Clica("frmWindowsAlert", aEscolha);
    if (!Espera(respondido, 5000)) {
      // Seen once right after another alert closed: the click is not taken; Enter is.
      std::fprintf(stderr, "[%s] NOTA: o clique em %s não fechou o alerta \"%s\"; Enter fechou\n",
                   fEtapa.c_str(), qPrintable(aEscolha), qPrintable(a.Mensagem));
      Tecla("frmWindowsAlert", "", Qt::Key_Return, false);
    }
    Exige(respondido, "the alert \"" + a.Mensagem.toStdString() + "\" was not answered");
    return a;
  }
  // Answers every alert that comes within aMs, returning what they said.
  QStringList AlertasAte(std::function<bool()> aFim, int aMs = 60000) {
    QStringList vistos;
    QElapsedTimer relogio;
    relogio.start();
    while (relogio.elapsed() < aMs) {
      if (!Espera([&] { return aFim() || Janela("frmWindowsAlert") != nullptr; },
                  int(aMs - relogio.elapsed())))
        break;
      if (Ler<bool>([] { return Janela("frmWindowsAlert") != nullptr; })) {
        const TAlerta a = Alerta();
        vistos << a.Titulo + ": " + a.Mensagem;
        continue;
      }
      return vistos;
    }
    Para("still waiting after " + std::to_string(aMs / 1000) +
         " s; alerts: " + vistos.join(" | ").toStdString());
  }

  // A picture of the whole screen, as the clerk sees it.
  void Captura(const QString &aNome) {
    // A name seen before in the step gets a running number (several alerts in one step).
    const QString base =
        QStringLiteral("%1-%2").arg(fNumeroEtapa, 2, 10, QLatin1Char('0')).arg(aNome);
    QString arquivo = QDir(fPastaCapturas).filePath(base + ".png");
    for (int n = 2; QFileInfo::exists(arquivo); ++n)
      arquivo = QDir(fPastaCapturas).filePath(QStringLiteral("%1-%2.png").arg(base).arg(n));
    Gui([arquivo] {
      // Everything typed so far painted and on the X server before the picture.
      QApplication::processEvents();
      for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->repaint();
      QGuiApplication::sync();
      QGuiApplication::primaryScreen()->grabWindow(0).save(arquivo);
    });
  }
  void Etapa(int aNumero, const std::string &aNome) {
    fNumeroEtapa = aNumero;
    fEtapa = std::to_string(aNumero) + " " + aNome;
  }
  std::string NomeEtapa() const { return fEtapa; }

private:
  struct TEstado {
    std::function<void()> Funcao;
    QSemaphore Feito;
    std::atomic<bool> Cancelado{false};
  };
  static inline QTabBar *fAbaAlvo = nullptr;
  static inline QMenu *fMenuAlvo = nullptr;
  static inline QPoint fPontoMenu;
  QString fPastaCapturas;
  int fNumeroEtapa = 0;
  std::string fEtapa;
};

// Rows of a query on the program's own connection (main thread), one "a|b|c" per row.
// The program opens its connection when it needs it; a closed one is opened for the query
// and closed again.
QStringList Linhas(const QString &aSql) {
  const bool fechada = !dmDados()->fConexao->RetornaConexao().isOpen();
  if (fechada) dmDados()->fConexao->Conectar();
  QStringList linhas;
  {
    QSqlQuery q(dmDados()->fConexao->RetornaConexao());
    if (!q.exec(aSql)) {
      linhas << QStringLiteral("ERRO: ") + aSql;
    } else {
      while (q.next()) {
        QStringList campos;
        for (int i = 0; i < q.record().count(); ++i)
          campos << q.value(i).toString().trimmed();
        linhas << campos.join('|');
      }
    }
  }
  if (fechada) dmDados()->fConexao->Desconectar();
  return linhas;
}

QString Arquivo(const QString &aCaminho) {
  QFile f(aCaminho);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList ArquivosCom(const QString &aPasta, const QStringList &aFiltros) {
  QStringList achados;
  QDirIterator it(aPasta, aFiltros, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    achados << it.next();
  return achados;
}

class AceitacaoJanelas : public ::testing::Test {
protected:
  QTemporaryDir fPasta;
  QString fCapturas;
  TSimuladorTeste fSefaz;
  TServidorSmtpTeste fSmtp;
  TApiSim fApi;

  void SetUp() override {
    ASSERT_TRUE(fPasta.isValid());
    fCapturas = QStringLiteral(VELARIX_BINARY_DIR "/aceitacao");
    QDir(fCapturas).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(fCapturas));
    QDir().mkpath(fPasta.filePath("fblock"));
    qputenv("FIREBIRD_LOCK", fPasta.filePath("fblock").toUtf8());
    // The stand-ins start before the embedded database engine opens any file.
    ASSERT_TRUE(fSefaz.Iniciar()) << fSefaz.Falha().toStdString();
    ASSERT_TRUE(fSmtp.doIniciar(TServidorSmtpTeste::TModo::StartTls, "nfe@martigran.com.br"))
        << fSmtp.Erro().toStdString();
    ASSERT_TRUE(fApi.doIniciar()) << fApi.Erro().toStdString();
    // The program finds its shipped files (schemas, reports, endpoint table) beside its
    // executable, as in an installation.
    const QDir exe(QCoreApplication::applicationDirPath());
    for (const char *nome : {"NFeServicos.ini", "Report", "Schemas", "icones", "icp-brasil",
                             "tabelas", "db", "atualizacao"})
      if (!QFileInfo::exists(exe.filePath(nome))) {
        QFile::remove(exe.filePath(nome)); // a link left pointing nowhere
        ASSERT_TRUE(QFile::link(QStringLiteral(VELARIX_PROGRAM_DIR "/") + nome, exe.filePath(nome)))
            << nome;
      }
  }
  void TearDown() override {
    TfrmWindowsAlert::doLimpaGanchos();
    TfrmAguarde::doLibera();
    if (TdmNFe::IsCriado()) TdmNFe::doLibera();
    if (Tdm::IsCriado()) Tdm::doLibera();
    TdmDados::doLibera();
    THelperSystem::doDefinePastaPrograma(QString());
  }

  QProcessEnvironment Ambiente() const {
    QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
    a.insert("VELARIX_PASTA_PROGRAMA", fPasta.path());
    a.insert("FIREBIRD_LOCK", fPasta.filePath("fblock"));
    a.insert("QT_QPA_PLATFORM", "xcb");
    return a;
  }
  QString Xdotool(const QStringList &aArgs, int aMs = 30000) {
    QProcess x;
    x.start("xdotool", aArgs);
    if (!x.waitForFinished(aMs)) {
      x.kill();
      x.waitForFinished(5000);
      return QString();
    }
    return QString::fromUtf8(x.readAllStandardOutput()).trimmed();
  }
  QString Captura(int aEtapa, const QString &aNome) {
    const QString arquivo = QDir(fCapturas).filePath(
        QStringLiteral("%1-%2.png").arg(aEtapa, 2, 10, QLatin1Char('0')).arg(aNome));
    QGuiApplication::primaryScreen()->grabWindow(0).save(arquivo);
    return arquivo;
  }

  // The program as main() builds it, in this process, once the first start made its database.
  std::unique_ptr<TfrmPrincipal> doIniciaPrograma() {
    THelperSystem::doDefinePastaPrograma(fPasta.path());
    QDir::setCurrent(fPasta.path());
    EXPECT_TRUE(TfrmPrimeiroInicio::doExecuta()) << "nothing is missing any more";
    TdmDados::doCria(TFactoryConexao::New());
    dmDados()->fMostraErro = [](const QString &aTitulo, const QString &aMensagem) {
      TfrmWindowsAlert::doExibeDialogDanger(aTitulo, aMensagem);
    };
    if (!TfrmSplash::doAbreBanco()) return nullptr;
    Tdm &modulo = Tdm::doCria(true);
    doInstalaDialogosNfe(TdmNFe::doCria());
    qApp->setStyleSheet(modulo.doEstiloEditores());
    TfrmAguarde::doCria();
    {
      TfrmSplash splash;
      splash.show();
      if (!splash.doCarregar()) return nullptr;
      splash.hide();
    }
    auto principal = std::make_unique<TfrmPrincipal>();
    principal->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    principal->showMaximized();
    return principal;
  }

  // The clerk's day, on the script thread.
  void doRoteiro(TOperador &op);
};

TEST_F(AceitacaoJanelas, DoPrimeiroInicioAoPacoteDoContador) {
  if (QGuiApplication::platformName() != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "needs a real X server (run under Xvfb with QT_QPA_PLATFORM=xcb)";
  if (QStandardPaths::findExecutable("xdotool").isEmpty())
    GTEST_SKIP() << "xdotool is not installed";

  // 1. The real program from an empty folder: the first-start window, Enter creates the
  // database and the program goes on to its main window (and ends there, as asked).
  {
    QProcess programa;
    programa.setWorkingDirectory(fPasta.path());
    QProcessEnvironment a = Ambiente();
    a.insert("VELARIX_MEDIR_INICIO", "1");
    programa.setProcessEnvironment(a);
    programa.start(QStringLiteral(VELARIX_PROGRAM_DIR "/VovoRoziderure"), {});
    ASSERT_TRUE(programa.waitForStarted(10000));
    const QString janela = Xdotool({"search", "--sync", "--onlyvisible", "--name",
                                    "Velarix - ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO"})
                               .section('\n', 0, 0);
    if (janela.isEmpty()) {
      programa.kill();
      programa.waitForFinished(5000);
      FAIL() << "[1] the first-start window did not appear: "
             << programa.readAllStandardError().constData();
    }
    Captura(1, "primeiro-inicio");
    Xdotool({"windowfocus", "--sync", janela});
    Xdotool({"key", "--clearmodifiers", "Return"});
    const bool terminou = programa.waitForFinished(180000);
    if (!terminou) {
      Captura(1, "falha");
      programa.kill();
      programa.waitForFinished(5000);
    }
    ASSERT_TRUE(terminou) << "[1] the program did not reach its main window";
    EXPECT_EQ(programa.exitCode(), 0) << programa.readAllStandardError().constData();
    EXPECT_TRUE(programa.readAllStandardOutput().contains("JANELA_PRINCIPAL_EXIBIDA"));
    // The database is there: `velarix db check` sees the seeded tables.
    QProcess check;
    QProcessEnvironment ac = Ambiente();
    ac.insert("QT_QPA_PLATFORM", "offscreen");
    check.setProcessEnvironment(ac);
    check.setWorkingDirectory(fPasta.path());
    check.start(QStringLiteral(VELARIX_PROGRAM_DIR "/velarix"), {"db", "check"});
    ASSERT_TRUE(check.waitForFinished(60000));
    const QString relatorio = QString::fromUtf8(check.readAllStandardOutput());
    EXPECT_EQ(check.exitCode(), 0) << relatorio.toStdString();
    EXPECT_TRUE(relatorio.contains(QRegularExpression("TB_CIDADE\\s+5572")))
        << relatorio.toStdString();
    ASSERT_TRUE(QFile::exists(fPasta.filePath("velarix.fdb")));
  }

  // Nothing leaves the machine: the connectivity probe, the CEP and CNPJ look-ups and the
  // makers' service answer from the local stand-in; the e-mail client trusts the local SMTP
  // server's own CA.
  {
    QFile ini(fPasta.filePath("String_Conexao.ini"));
    ASSERT_TRUE(ini.open(QIODevice::Append | QIODevice::Text));
    QTextStream(&ini) << "\n[PARAMETROS]\nURL_TESTE_INTERNET=" << fApi.Url()
                      << "\nURL_API=" << fApi.Url() << "\nURL_VIACEP=" << fApi.Url()
                      << "/ws/\nURL_OPENCEP=" << fApi.Url() << "/v1\n"
                      << "SMTP_CA=" << fSmtp.Config().CAExtra << "\n";
  }

  std::unique_ptr<TfrmPrincipal> principal = doIniciaPrograma();
  ASSERT_TRUE(principal) << "the program did not start over the new database";

  TOperador op(fCapturas);
  std::thread roteiro([&] {
    try {
      doRoteiro(op);
    } catch (const TParada &) {
    }
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  // Bounded: the script ends the loop; should it hang, the loop ends after 5 minutes.
  QTimer::singleShot(300000, qApp, [] {
    ADD_FAILURE() << "the script did not end within 5 minutes";
    QApplication::closeAllWindows();
    QCoreApplication::exit(1);
  });
  QApplication::exec();
  roteiro.join();
  principal.reset();
}

void AceitacaoJanelas::doRoteiro(TOperador &op) {
  const QString principal = QStringLiteral("frmPrincipal");
  const auto sql = [&op](const QString &aSql) {
    return op.Ler<QStringList>([aSql] { return Linhas(aSql); });
  };
  op.EsperaJanela(principal);

  // ------------------------------------------------------------------ 2. Configurações
  op.Etapa(2, "Configurações");
  op.Clica(principal, "btnConfiguracoes");
  op.EsperaJanela("frmConfiguracao");
  EXPECT_TRUE(op.CabeNaTela("frmConfiguracao"))
      << "[2] the window does not fit the 1366x768 screen: "
      << op.Geometria("frmConfiguracao").toStdString();
  // The endpoint table and the extra CA are fields of the window.
  const auto campo = [&op](const char *aPadrao) {
    return op.Ler<QString>([aPadrao] {
      const QRegularExpression padrao(QString::fromLatin1(aPadrao));
      for (QLineEdit *e : TOperador::Janela("frmConfiguracao")->findChildren<QLineEdit *>())
        if (padrao.match(e->objectName()).hasMatch()) return e->objectName();
      return QString();
    });
  };
  const QString servicos = campo("^edt.*Servicos");
  const QString ca = campo("^edt.*(CA|Ca)(Extra|Sefaz)?$");
  bool enderecosPelaJanela = false;
  if (servicos.isEmpty() || ca.isEmpty()) {
    op.Captura("configuracoes");
    ADD_FAILURE() << "[2] blocked, SEFAZ addresses cannot be redirected: "
                     "\"Configurações\" offers no field for the endpoint file and the extra CA";
  } else {
    op.Digita("frmConfiguracao", servicos, fSefaz.Servicos());
    op.Digita("frmConfiguracao", ca, fSefaz.Certificados().Ca);
    op.Captura("configuracoes");
    op.Clica("frmConfiguracao", "btnGravar");
    const QString ini = fPasta.filePath("String_Conexao.ini");
    const QStringList avisosConfig =
        op.AlertasAte([&] { return Arquivo(ini).contains(fSefaz.Certificados().Ca); }, 10000);
    EXPECT_EQ(avisosConfig, QStringList()) << "[2]";
    enderecosPelaJanela = true;
  }
  // Its close image closes the settings only: the program goes on.
  op.Clica("frmConfiguracao", "imgFechar");
  op.EsperaFechar("frmConfiguracao");
  EXPECT_TRUE(op.Espera([] { return TOperador::Janela("frmPrincipal") != nullptr; }, 2000))
      << "[2] the close image of \"Configurações\" closed the program";
  if (enderecosPelaJanela) {
    const QString ini = Arquivo(fPasta.filePath("String_Conexao.ini"));
    EXPECT_TRUE(ini.contains("ARQUIVO_SERVICOS_NFE=" + fSefaz.Servicos())) << ini.toStdString();
    EXPECT_TRUE(ini.contains(fSefaz.Servicos())) << "[2] the endpoint file is not in the settings";
    EXPECT_TRUE(ini.contains(fSefaz.Certificados().Ca)) << "[2] the CA file is not in the settings";
  } else {
    // Way round until then: the NF-e service is told the files the settings would hold.
    op.Gui([this] {
      dmNFe().ArquivoServicos = fSefaz.Servicos();
      dmNFe().ArquivoCAExtra = fSefaz.Certificados().Ca;
    });
  }

  // ------------------------------------------------------------------ 3. Registers
  op.Etapa(3, "cadastros");
  // The emitter, with the A1 certificate its CNPJ is named in.
  op.Clica(principal, "btnEmissores");
  const QString emissores = principal + "/frmEmissoresConsulta";
  op.EsperaJanela(emissores);
  op.Clica(emissores, "btnIncluir");
  const QString emissor = QStringLiteral("frmEmissoresCadastro");
  op.EsperaJanela(emissor);
  EXPECT_TRUE(op.CabeNaTela(emissor))
      << "[3] the window does not fit the 1366x768 screen: " << op.Geometria(emissor).toStdString();
  for (const auto &[nome, valor] : std::initializer_list<std::pair<const char *, QString>>{
           {"edtRazaoSocial", "Martigran Industria de Alimentos Ltda"},
           {"edtNomeFantasia", "Martigran"},
           {"edtCnpj", "03645616000108"},
           {"edtIe", "745003334110"},
           {"edtCep", "03007000"},
           {"edtEndereco", "Rua Mercurio"},
           {"edtNumero", "40"},
           {"edtBairro", "Bras"},
           {"edtDescCidade", "Sao Paulo"},
           {"edtCidade", "3550308"},
           {"edtUf", "SP"},
           {"edtFone", "1133334444"},
           {"edtEmail", "fiscal@martigran.com.br"}})
    op.Digita(emissor, nome, valor);
  op.Escolhe(emissor, "cbxCrt", "Regime Normal");
  op.Captura("emitente-cadastro");
  op.Digita(emissor, "edtSerie", "1");
  op.Escolhe(emissor, "cbxAmbiente", "HOMOLOGAÇÃO");
  op.Escolhe(emissor, "cbxTipoCertificado", "A1");
  op.Digita(emissor, "edtCertificadoSenha", fSefaz.Certificados().Senha);
  op.Clica(emissor, "btnCarregaCertificado");
  const QStringList tipos = op.EscolheArquivo(fSefaz.Certificados().ClienteP12);
  EXPECT_FALSE(tipos.join(' ').contains('|'))
      << "[3] the certificate chooser's file types read " << tipos.join(" ; ").toStdString();
  EXPECT_FALSE(op.Texto(emissor, "edtCertificadoNumero").isEmpty())
      << "[3] the certificate was not loaded";
  op.Captura("emitente-certificado");
  for (const auto &[nome, valor] : std::initializer_list<std::pair<const char *, QString>>{
           {"edtSmtpServidor", fSmtp.Config().Servidor},
           {"edtSmtpPorta", QString::number(fSmtp.Config().Porta)},
           {"edtSmtpUsuario", fSmtp.Config().Usuario},
           {"edtSmtpSenha", fSmtp.Config().Senha},
           {"edtEmailContador", "contador@escritorio.com.br"}})
    op.Digita(emissor, nome, valor);
  if (!op.Ler<bool>(
          [=] { return TOperador::Filho<QCheckBox>(emissor, "chkSmtpTls")->isChecked(); }))
    op.Clica(emissor, "chkSmtpTls");
  op.Captura("emitente-email");
  op.Clica(emissor, "btnGravar");
  const QStringList avisosEmitente =
      op.AlertasAte([=] { return TOperador::Janela(emissor) == nullptr; });
  EXPECT_EQ(avisosEmitente, QStringList()) << "[3] the emitter was saved with messages";
  EXPECT_EQ(sql("SELECT CNPJ, SERIE, WS_TIPO_AMBIENTE, TIPO_CERTIFICADO, CRT FROM TB_EMPRESA"),
            QStringList{"03645616000108|1|H|A1|3"});
  EXPECT_EQ(sql("SELECT COUNT(*) FROM TB_EMPRESA WHERE CERTIFICADO IS NOT NULL"), QStringList{"1"});
  op.Captura("emitente-gravado");

  // The emitter is chosen in the selector at once.
  const bool noSeletor = op.Espera(
      [] {
        auto *c = TOperador::Filho<QComboBox>("frmPrincipal", "cbxEmpresa");
        return c && c->findText("MARTIGRAN", Qt::MatchContains) >= 0;
      },
      8000);
  if (!noSeletor) {
    ADD_FAILURE() << "[3] the new emitter is not in \"EMPRESA EMISSORA\" until a restart";
    // Way round: what the restart does, the selector filled again.
    op.Gui([] {
      qobject_cast<TfrmPrincipal *>(TOperador::Janela("frmPrincipal"))->doCarregaSeletorEmpresa();
    });
  }
  op.Escolhe(principal, "cbxEmpresa", "MARTIGRAN");
  op.Gui([] {
    auto *c = TOperador::Filho<QComboBox>("frmPrincipal", "cbxEmpresa");
    emit c->activated(c->currentIndex());
  });
  op.Exige([] { return dmDados()->fIdEmpresaEmissora > 0; }, "the emitter could not be selected");
  op.Captura("emitente-selecionado");

  // A nature of operation (Cadastros Auxiliares).
  op.Clica(principal, "btnCadastrosAuxiliares");
  op.Clica(principal, "btnNaturezaOperacao");
  const QString naturezas = principal + "/frmNaturezaOperacaoConsulta";
  op.EsperaJanela(naturezas);
  op.Clica(naturezas, "btnIncluir");
  op.EsperaJanela("frmNaturezaOperacaoCadastro");
  op.Digita("frmNaturezaOperacaoCadastro", "mmoDescricao", "Venda de mercadoria");
  op.Clica("frmNaturezaOperacaoCadastro", "btnGravar");
  EXPECT_EQ(
      op.AlertasAte([] { return TOperador::Janela("frmNaturezaOperacaoCadastro") == nullptr; }),
      QStringList());
  EXPECT_EQ(sql("SELECT UPPER(DESCRICAO) FROM TB_NATOPERACAO"), QStringList{"VENDA DE MERCADORIA"});
  EXPECT_EQ(sql("SELECT DESCRICAO FROM TB_NATOPERACAO"), QStringList{"VENDA DE MERCADORIA"})
      << "[3] the nature is not stored in upper case";

  // The client.
  op.Clica(principal, "btnClientes");
  const QString clientes = principal + "/frmClientesConsulta";
  op.EsperaJanela(clientes);
  op.Clica(clientes, "btnIncluir");
  const QString cliente = QStringLiteral("frmClienteCadastro");
  op.EsperaJanela(cliente);
  EXPECT_TRUE(op.CabeNaTela(cliente))
      << "[3] the window does not fit the 1366x768 screen: " << op.Geometria(cliente).toStdString();
  for (const auto &[nome, valor] : std::initializer_list<std::pair<const char *, QString>>{
           {"edtNome", "Padaria Alfa Ltda"},
           {"edtCnpjCpf", "06282930000242"},
           {"edtEmail", "compras@padariaalfa.com.br"},
           {"edtCep", "03007000"},
           {"edtEndereco", "Rua Mercurio"},
           {"edtNumero", "120"},
           {"edtBairro", "Bras"},
           {"edtMunicipio", "Sao Paulo"},
           {"edtCidade", "3550308"},
           {"edtUf", "SP"}})
    op.Digita(cliente, nome, valor);
  op.Captura("cliente");
  op.Clica(cliente, "btnGravar");
  EXPECT_EQ(op.AlertasAte([=] { return TOperador::Janela(cliente) == nullptr; }), QStringList());
  EXPECT_EQ(sql("SELECT NOME, CNPJ_CPF, EMAIL FROM TB_PESSOA"),
            QStringList{"PADARIA ALFA LTDA|06282930000242|compras@padariaalfa.com.br"});

  // Two products, as a new register leaves them (IPI code 53 included).
  op.Clica(principal, "btnProdutos");
  const QString produtos = principal + "/frmProdutoConsulta";
  op.EsperaJanela(produtos);
  struct TProduto {
    const char *Codigo, *Descricao, *Preco, *Ncm;
  };
  for (const TProduto &p : {TProduto{"GR1", "Granola Tradicional 1kg", "144,00", "19042000"},
                            TProduto{"AV1", "Aveia em Flocos 500g", "9,90", "11041200"}}) {
    op.Clica(produtos, "btnIncluir");
    const QString produto = QStringLiteral("frmProdutoCadastro");
    op.EsperaJanela(produto);
    EXPECT_TRUE(op.CabeNaTela(produto)) << "[3] the window does not fit the 1366x768 screen: "
                                        << op.Geometria(produto).toStdString();
    for (const auto &[nome, valor] :
         std::initializer_list<std::pair<const char *, QString>>{{"edtCodigo", p.Codigo},
                                                                 {"edtDescricao", p.Descricao},
                                                                 {"edtGtin", "SEM GTIN"},
                                                                 {"edtVlUnitario", p.Preco},
                                                                 {"edtNcm", p.Ncm},
                                                                 {"edtQtdeTributavel", "1"}})
      op.Digita(produto, nome, valor);
    op.Escolhe(produto, "cbxOrigem", "Nacional, exceto");
    op.Escolhe(produto, "cbxCstCsosn", "Tributada integralmente");
    op.Digita(produto, "edtIcmsAliquota", "18");
    op.Digita(produto, "edtVendaDentro", "5102");
    op.Mostra(produto, "edtIpiEnq");
    const QString ipi = op.Texto(produto, "cbxIpi");
    if (ipi.startsWith("53") && op.Texto(produto, "edtIpiEnq").trimmed().isEmpty()) {
      ADD_FAILURE() << "[3] IPI CST 53 comes with an empty \"Enq.\"";
      op.Digita(produto, "edtIpiEnq", "999"); // what the clerk learns to type
    }
    op.Captura(QStringLiteral("produto-%1").arg(p.Codigo));
    op.Clica(produto, "btnGravar");
    EXPECT_EQ(op.AlertasAte([=] { return TOperador::Janela(produto) == nullptr; }), QStringList())
        << p.Descricao;
  }
  EXPECT_EQ(sql("SELECT CODIGO, DESCRICAO, VL_UNITARIO, ID_CSTIPI, IPI_ENQUADRAMENTO FROM "
                "TB_PRODUTO ORDER BY CODIGO"),
            (QStringList{"AV1|Aveia em Flocos 500g|9.9|53|999",
                         "GR1|Granola Tradicional 1kg|144|53|999"}));

  // ------------------------------------------------------------------ 4. The invoice
  op.Etapa(4, "NF-e digitada");
  op.Clica(principal, "btnEmitirNfe");
  const QString lista = principal + "/frmNfeConsulta";
  op.EsperaJanela(lista);
  const QString nfe = QStringLiteral("frmNfeCadastro");
  // INCLUIR, the client, the nature, the payment and two items typed.
  const auto digitaNota = [&] {
    op.Clica(lista, "btnIncluir");
    op.EsperaJanela(nfe);
    // The client by part of its name, as typed.
    op.Digita(nfe, "edtCliente", "alfa");
    op.Tecla(nfe, "edtCliente", Qt::Key_Down);
    if (!op.Espera([=] { return TOperador::Filho(nfe, "grdClientes") != nullptr; }, 8000)) {
      ADD_FAILURE() << "[4] \"alfa\" finds no client (the search minds letter case)";
      op.Digita(nfe, "edtCliente", "ALFA");
      op.Tecla(nfe, "edtCliente", Qt::Key_Down);
    }
    op.Exige([=] { return TOperador::Filho(nfe, "grdClientes") != nullptr; },
             "the client search grid did not open");
    EXPECT_TRUE(op.CabeNaTela(nfe))
        << "[4] the window grows past the 1366x768 screen with the client grid open: "
        << op.Geometria(nfe).toStdString();
    op.Captura("nfe-cliente");
    EXPECT_EQ(op.NomesDeColuna(nfe, "grdClientes"), QStringList())
        << "[4] the client search grid shows column names";
    op.Tecla(nfe, "grdClientes", Qt::Key_Return);
    EXPECT_EQ(op.Texto(nfe, "edtCliente"), "PADARIA ALFA LTDA");
    op.Escolhe(nfe, "cbxNatureza", "VENDA DE MERCADORIA");
    op.Escolhe(nfe, "cbxMeioPagamento", "Dinheiro");
    struct TItem {
      const char *Busca, *ComoGravado, *Quantidade;
    };
    for (const TItem &item : {TItem{"granola", "Granola", "3"}, TItem{"aveia", "Aveia", "2"}}) {
      op.Clica(nfe, "btnAdicionarItem");
      const QString janelaItem = QStringLiteral("frmNfeCadastroProduto");
      op.EsperaJanela(janelaItem);
      op.Digita(janelaItem, "edtDescricao", QString::fromLatin1(item.Busca));
      op.Tecla(janelaItem, "edtDescricao", Qt::Key_Return);
      if (!op.Espera([=] { return TOperador::Filho(janelaItem, "grdProdutos") != nullptr; },
                     8000)) {
        ADD_FAILURE() << "[4] \"" << item.Busca
                      << "\" finds no product (the search minds letter case)";
        op.Digita(janelaItem, "edtDescricao", QString::fromLatin1(item.ComoGravado));
        op.Tecla(janelaItem, "edtDescricao", Qt::Key_Return);
      }
      op.Exige([=] { return TOperador::Filho(janelaItem, "grdProdutos") != nullptr; },
               "the product search grid did not open");
      EXPECT_TRUE(op.CabeNaTela(janelaItem))
          << "[4] the window grows past the 1366x768 screen with the product grid open: "
          << op.Geometria(janelaItem).toStdString();
      op.Captura(QStringLiteral("item-busca-%1").arg(item.Busca));
      EXPECT_EQ(op.NomesDeColuna(janelaItem, "grdProdutos"), QStringList())
          << "[4] the product search grid shows column names";
      op.Tecla(janelaItem, "grdProdutos", Qt::Key_Return);
      op.Digita(janelaItem, "edtQuantidade", QString::fromLatin1(item.Quantidade));
      op.Tecla(janelaItem, "edtQuantidade", Qt::Key_Tab);
      op.Captura(QStringLiteral("item-%1").arg(item.Busca));
      op.Clica(janelaItem, "btnGravar");
      EXPECT_EQ(op.AlertasAte([=] { return TOperador::Janela(janelaItem) == nullptr; }),
                QStringList())
          << item.Busca;
    }
    EXPECT_EQ(op.Texto(nfe, "lblTotalNota"), "R$ 451,80");
    op.Captura("nfe-digitada");
    // The totals page in words and formatted numbers.
    op.Mostra(nfe, "tsTotalizadores");
    op.Captura("nfe-totalizadores");
    const QStringList totais = op.Ler<QStringList>([=] {
      QStringList vistos;
      QWidget *pagina = TOperador::Filho(nfe, "tsTotalizadores");
      for (QLabel *l : pagina->findChildren<QLabel *>())
        if (l->text().contains(QRegularExpression("^VL_|_"))) vistos << l->text();
      for (QLineEdit *e : pagina->findChildren<QLineEdit *>())
        if (!e->text().contains(QRegularExpression("^-?\\d{1,3}(\\.\\d{3})*,\\d{2}$")))
          vistos << e->text();
      return vistos;
    });
    EXPECT_EQ(totais, QStringList())
        << "[4] the totals page shows column names, or numbers not written as money (0,00)";
  };
  digitaNota();
  // Escape on the typed invoice asks first; answered "NÃO", it stays as typed.
  op.Tecla(nfe, "", Qt::Key_Escape, false);
  op.Exige(
      [=] {
        return TOperador::Janela("frmWindowsAlert") != nullptr || TOperador::Janela(nfe) == nullptr;
      },
      "Escape did nothing on the typed invoice");
  if (op.Ler<bool>([] { return TOperador::Janela("frmWindowsAlert") != nullptr; })) {
    const TOperador::TAlerta pergunta = op.Alerta("lblNao");
    EXPECT_FALSE(pergunta.Mensagem.isEmpty());
    EXPECT_TRUE(op.Espera([=] { return TOperador::Janela(nfe) != nullptr; }, 2000))
        << "[4] the typed invoice was discarded although the answer was NÃO";
  } else {
    ADD_FAILURE() << "[4] Escape discarded the typed invoice without asking";
    op.EsperaFechar(nfe);
    digitaNota(); // the clerk types it all again
  }
  op.Clica(nfe, "btnGravar");
  EXPECT_EQ(op.AlertasAte([=] { return TOperador::Janela(nfe) == nullptr; }), QStringList());
  const QStringList notas = sql("SELECT NUMERO, SERIE, SITUACAO, VL_TOTAL_NF FROM TB_NFE");
  ASSERT_EQ(notas.size(), 1) << notas.join(" / ").toStdString();
  EXPECT_EQ(notas[0].section('|', 1, 1), "1")
      << "[4] the invoice is not in the series typed for the emitter";
  EXPECT_EQ(notas[0].section('|', 2), "A|451.8");
  EXPECT_EQ(sql("SELECT ITEM, QUANTIDADE, VL_TOTAL FROM TB_NFE_ITEM ORDER BY ITEM"),
            (QStringList{"1|3|432", "2|2|19.8"}));
  const int numero = notas[0].section('|', 0, 0).toInt();
  op.Captura("nfe-gravada");

  // ------------------------------------------------------------------ 5. Autorizar
  op.Etapa(5, "Autorizar");
  op.ClicaNaLinha(lista, numero, "Autorizar");
  const TOperador::TAlerta pergunta = op.Alerta("lblSim");
  EXPECT_EQ(pergunta.Mensagem, "DESEJA AUTORIZAR ESSA NF-E ?");
  const QStringList autorizacao = op.AlertasAte(
      [&] {
        return Linhas(
                   QStringLiteral("SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1").arg(numero)) !=
                   QStringList{"A"} &&
               TOperador::Janela("frmWindowsAlert") == nullptr &&
               !TOperador::Janela("frmNfeMensagemStatus");
      },
      90000);
  op.Captura("autorizada");
  const QStringList autorizada =
      sql(QStringLiteral("SELECT SITUACAO, CHAR_LENGTH(CHAVE_ACESSO), CHAR_LENGTH(NPROT) FROM "
                         "TB_NFE WHERE NUMERO = %1")
              .arg(numero));
  ASSERT_EQ(autorizada, QStringList{"E|44|15"}) << "[5] " << autorizacao.join(" | ").toStdString();
  EXPECT_TRUE(autorizacao.join(' ').contains("AUTORIZADA"))
      << autorizacao.join(" | ").toStdString();
  const QString chave =
      sql(QStringLiteral("SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = %1").arg(numero)).value(0);
  const QStringList procs = ArquivosCom(fPasta.path(), {chave + "*.xml", "*" + chave + "*"});
  EXPECT_FALSE(procs.isEmpty()) << "[5] no XML file of the key " << chave.toStdString();
  EXPECT_GE(fSefaz.Contagem("NFeAutorizacao"), 1);

  // ------------------------------------------------------------------ 6. DANFE to PDF
  op.Etapa(6, "DANFE em PDF");
  const QString pdf = fPasta.filePath("danfe-000001.pdf");
  op.ClicaNaLinha(lista, numero, "DANFE");
  op.EsperaJanela("frmReportPreview", 60000);
  EXPECT_TRUE(op.CabeNaTela("frmReportPreview"))
      << "[6] the window does not fit the 1366x768 screen: "
      << op.Geometria("frmReportPreview").toStdString();
  op.Captura("danfe-visualizacao");
  op.Clica("frmReportPreview", "btnImprimir");
  op.ImprimeEmPdf(pdf);
  op.EsperaFechar("frmReportPreview", 60000);
  {
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "[6] no PDF at " << pdf.toStdString();
    EXPECT_TRUE(f.read(5) == "%PDF-");
    EXPECT_GT(f.size(), 10000);
    QProcess texto;
    texto.start("pdftotext", {pdf, "-"});
    if (texto.waitForFinished(30000)) {
      const QString t = QString::fromUtf8(texto.readAllStandardOutput());
      EXPECT_TRUE(t.contains("DANFE")) << t.left(400).toStdString();
      EXPECT_TRUE(t.contains("MARTIGRAN INDUSTRIA DE ALIMENTOS LTDA")) << t.left(400).toStdString();
      // Homologation: the client's name is the one the authority requires there.
      EXPECT_TRUE(t.contains("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO"))
          << t.left(400).toStdString();
    }
  }

  // ------------------------------------------------------------------ 7. E-mail
  op.Etapa(7, "e-mail ao cliente");
  const auto enviaEmail = [&] {
    op.ClicaNaLinha(lista, numero, "E-mail");
    op.EsperaJanela("frmNfeEmailCliente");
    EXPECT_TRUE(op.CabeNaTela("frmNfeEmailCliente"))
        << "[7] the window does not fit the 1366x768 screen: "
        << op.Geometria("frmNfeEmailCliente").toStdString();
    EXPECT_EQ(op.Texto("frmNfeEmailCliente", "edtDestinatario"), "compras@padariaalfa.com.br");
    op.Captura("email");
    op.Clica("frmNfeEmailCliente", "btnEnviar");
    const QStringList avisos =
        op.AlertasAte([] { return TOperador::Janela("frmNfeEmailCliente") == nullptr; }, 60000);
    EXPECT_EQ(avisos, QStringList{"AVISO: E-mail enviado com sucesso !"});
    // The mail goes out in the background: it arrives, or the delivery gives up with a notice.
    op.Exige([this] { return !fSmtp.doMensagens().isEmpty() || TFilaEmailNfe::QtdeAvisos() > 0; },
             "neither the mail nor a notice of its failure came", 90000);
    return op.Ler<QStringList>([] { return TFilaEmailNfe::doRetiraAvisos(); });
  };
  const QStringList falhaEmail = enviaEmail();
  if (falhaEmail.join(' ').contains("certifica", Qt::CaseInsensitive)) {
    ADD_FAILURE() << "[7] the NF-e e-mail does not trust the SMTP server's CA of the settings "
                     "(PARAMETROS/SMTP_CA, "
                     "which the emitter window's SMTP test does use): "
                  << falhaEmail.join(" | ").toStdString();
    // Way round: the NF-e service is told the CA the settings hold, and the clerk sends again.
    op.Gui([this] { dmNFe().ArquivoCAExtraSmtp = fSmtp.Config().CAExtra; });
    EXPECT_EQ(enviaEmail(), QStringList());
  } else {
    EXPECT_EQ(falhaEmail, QStringList()) << "[7] the e-mail was not delivered";
  }
  {
    const auto mensagens = fSmtp.doMensagens();
    ASSERT_EQ(mensagens.size(), 1) << "[7] mail received";
    EXPECT_TRUE(mensagens[0].Destinatarios.contains("compras@padariaalfa.com.br"))
        << mensagens[0].Destinatarios.join(' ').toStdString();
    QStringList anexos;
    for (const auto &parte : mensagens[0].Partes)
      if (!parte.Nome.isEmpty()) anexos << parte.Nome;
    EXPECT_TRUE(anexos.join(' ').contains(chave)) << anexos.join(' ').toStdString();
    EXPECT_TRUE(anexos.join(' ').contains(".pdf")) << anexos.join(' ').toStdString();
  }

  // ------------------------------------------------------------------ 8. Cancelar and CC-e
  op.Etapa(8, "cancelamento e CC-e");
  // A second invoice, cloned from the first and authorized, for the correction letter.
  op.ClicaNaLinha(lista, numero, "Clonar");
  EXPECT_EQ(op.Alerta("lblSim").Mensagem, "DESEJA CLONAR A NF-e 000001 ?");
  const TOperador::TAlerta clonada = op.Alerta("lblSim");
  EXPECT_EQ(clonada.Mensagem, "NF-E 000002 GERADA COM SUCESSO !");
  const int segunda = numero + 1;
  op.ClicaNaLinha(lista, segunda, "Autorizar");
  op.Alerta("lblSim");
  op.AlertasAte(
      [&] {
        return Linhas(
                   QStringLiteral("SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1").arg(segunda)) ==
                   QStringList{"E"} &&
               TOperador::Janela("frmWindowsAlert") == nullptr &&
               !TOperador::Janela("frmNfeMensagemStatus");
      },
      90000);

  // Cancel the first.
  op.ClicaNaLinha(lista, numero, "Cancelar");
  op.EsperaJanela("frmNfeCancelamento");
  EXPECT_TRUE(op.CabeNaTela("frmNfeCancelamento"))
      << "[8] the window does not fit the 1366x768 screen: "
      << op.Geometria("frmNfeCancelamento").toStdString();
  op.Digita("frmNfeCancelamento", "mmoMotivo", "Cliente desistiu da compra antes da entrega");
  op.Captura("cancelamento");
  op.Clica("frmNfeCancelamento", "btnCancelarNFe");
  const QStringList avisosCancelamento = op.AlertasAte(
      [&] {
        return Linhas(
                   QStringLiteral("SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1").arg(numero)) ==
                   QStringList{"C"} &&
               TOperador::Janela("frmWindowsAlert") == nullptr &&
               !TOperador::Janela("frmNfeMensagemStatus");
      },
      90000);
  op.Captura("cancelada");
  if (op.Ler<bool>([] { return TOperador::Janela("frmNfeCancelamento") != nullptr; }))
    op.Tecla("frmNfeCancelamento", "", Qt::Key_Escape, false);
  op.EsperaFechar("frmNfeCancelamento");
  EXPECT_EQ(
      sql(QStringLiteral("SELECT TIPO, CSTAT FROM TB_NFE_EVENTO WHERE NUMERO = %1").arg(numero)),
      QStringList{"CANC|135"})
      << avisosCancelamento.join(" | ").toStdString();

  // The correction letter on the second: the row chosen, then OUTRAS AÇÕES.
  op.ClicaNaLinha(lista, segunda, "DANFE", /*aSoSeleciona=*/true);
  op.Clica(lista, "btnOutrasAcoes");
  op.Menu("mnuOutrasAcoes", "actEnviarCartaCorrecao");
  op.EsperaJanela("frmNfeCartaCorrecao");
  EXPECT_TRUE(op.CabeNaTela("frmNfeCartaCorrecao"))
      << "[8] the window does not fit the 1366x768 screen: "
      << op.Geometria("frmNfeCartaCorrecao").toStdString();
  op.Digita("frmNfeCartaCorrecao", "mmoCorrecao",
            "Entregar na Rua Mercurio, 120, fundos, portao azul");
  op.Captura("carta-correcao");
  op.Clica("frmNfeCartaCorrecao", "btnEnviar");
  const QStringList avisosCce = op.AlertasAte(
      [&] {
        return !Linhas(QStringLiteral(
                           "SELECT CSTAT FROM TB_NFE_EVENTO WHERE TIPO = 'CCE' AND NUMERO = %1")
                           .arg(segunda))
                    .isEmpty() &&
               TOperador::Janela("frmWindowsAlert") == nullptr &&
               !TOperador::Janela("frmNfeMensagemStatus");
      },
      90000);
  op.Captura("carta-enviada");
  if (op.Ler<bool>([] { return TOperador::Janela("frmNfeCartaCorrecao") != nullptr; }))
    op.Tecla("frmNfeCartaCorrecao", "", Qt::Key_Escape, false);
  op.EsperaFechar("frmNfeCartaCorrecao");
  EXPECT_EQ(sql(QStringLiteral("SELECT TIPO, SEQUENCIA, CSTAT FROM TB_NFE_EVENTO WHERE NUMERO = %1")
                    .arg(segunda)),
            QStringList{"CCE|1|135"})
      << avisosCce.join(" | ").toStdString();

  // ------------------------------------------------------------------ 9. Inutilizar
  op.Etapa(9, "inutilização");
  op.Clica(lista, "btnOutrasAcoes");
  op.Menu("mnuOutrasAcoes", "actInutilizar");
  const QString inutilizacao = QStringLiteral("frmNfeInutilizacao");
  op.EsperaJanela(inutilizacao);
  EXPECT_TRUE(op.CabeNaTela(inutilizacao)) << "[9] the window does not fit the 1366x768 screen: "
                                           << op.Geometria(inutilizacao).toStdString();
  const QString serieProposta = op.Texto(inutilizacao, "edtSerie");
  EXPECT_EQ(serieProposta, "1") << "[9] the voiding proposes another series than the emitter's";
  op.Digita(inutilizacao, "edtSerie", "1");
  op.Digita(inutilizacao, "edtNumInicial", "10");
  op.Digita(inutilizacao, "edtNumFinal", "12");
  op.Digita(inutilizacao, "mmoMotivo", "Numeracao pulada por falha no sistema");
  op.Captura("inutilizacao");
  op.Clica(inutilizacao, "btnEnviar");
  const QStringList avisosInutilizacao = op.AlertasAte(
      [&] {
        return !Linhas("SELECT PROTOCOLO FROM TB_NFE_INUTILIZACAO").isEmpty() &&
               TOperador::Janela("frmWindowsAlert") == nullptr &&
               !TOperador::Janela("frmNfeMensagemStatus");
      },
      60000);
  op.Captura("inutilizada");
  if (op.Ler<bool>([=] { return TOperador::Janela(inutilizacao) != nullptr; }))
    op.Tecla(inutilizacao, "", Qt::Key_Escape, false);
  op.EsperaFechar(inutilizacao);
  EXPECT_EQ(
      sql("SELECT SERIE, NUM_INICIAL, NUM_FINAL, CHAR_LENGTH(PROTOCOLO) FROM TB_NFE_INUTILIZACAO"),
      QStringList{"1|10|12|15"})
      << "proposed series " << serieProposta.toStdString() << "; "
      << avisosInutilizacao.join(" | ").toStdString();

  // ------------------------------------------------------------------ 10. The accountant package
  op.Etapa(10, "pacote do contador");
  const int antes = int(fSmtp.doMensagens().size());
  op.Clica(principal, "btnEmailContador");
  const QString contador = QStringLiteral("frmNfeEmailContador");
  op.EsperaJanela(contador);
  EXPECT_TRUE(op.CabeNaTela(contador)) << "[10] the window does not fit the 1366x768 screen: "
                                       << op.Geometria(contador).toStdString();
  EXPECT_EQ(op.Texto(contador, "edtEmailContabilidade"), "contador@escritorio.com.br");
  // This month, where today's invoices are.
  const QDate hoje = QDate::currentDate();
  op.ClicaItemLista(contador, "lstMeses", hoje.month() - 1);
  op.Digita(contador, "edtAno", QString::number(hoje.year()));
  op.Captura("contador");
  op.Clica(contador, "btnEnviarMensal");
  const QStringList avisosContador = op.AlertasAte(
      [&] {
        return int(fSmtp.doMensagens().size()) > antes &&
               TOperador::Janela("frmWindowsAlert") == nullptr;
      },
      120000);
  op.Captura("contador-enviado");
  const auto mensagens = fSmtp.doMensagens();
  ASSERT_EQ(int(mensagens.size()), antes + 1) << avisosContador.join(" | ").toStdString();
  EXPECT_TRUE(mensagens.last().Destinatarios.contains("contador@escritorio.com.br"))
      << mensagens.last().Destinatarios.join(' ').toStdString();
  QStringList anexos;
  for (const auto &parte : mensagens.last().Partes)
    if (!parte.Nome.isEmpty()) anexos << parte.Nome;
  EXPECT_TRUE(anexos.join(' ').contains(".zip")) << anexos.join(' ').toStdString();
  // The package holds the month's documents: both invoices by their keys, and their events.
  QString nomes;
  for (const auto &parte : mensagens.last().Partes) {
    if (!parte.Nome.endsWith(".zip")) continue;
    const QString zip = fPasta.filePath(parte.Nome);
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(parte.Dados);
    f.close();
    QProcess lista;
    lista.start("unzip", {"-Z1", zip});
    ASSERT_TRUE(lista.waitForFinished(30000));
    nomes +=
        parte.Nome + ": " + QString::fromUtf8(lista.readAllStandardOutput()).simplified() + "\n";
  }
  const QString chave2 =
      sql(QStringLiteral("SELECT CHAVE_ACESSO FROM TB_NFE WHERE NUMERO = %1").arg(segunda))
          .value(0);
  for (const QString &c : {chave, chave2}) {
    EXPECT_TRUE(nomes.contains(QRegularExpression("(^|[ /:])" + c + "[^ ]*\\.xml")))
        << c.toStdString() << " in\n"
        << nomes.toStdString();
    EXPECT_TRUE(nomes.contains(QRegularExpression("11011[01]" + c)))
        << "event of " << c.toStdString() << " in\n"
        << nomes.toStdString();
  }
  op.Tecla(contador, "", Qt::Key_Escape, false);
  op.EsperaFechar(contador);
  op.Captura("fim");
}

} // namespace
