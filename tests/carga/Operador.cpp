// One operator of the load test: a program instance on its own folder (its own
// String_Conexao.ini and documents) that saves and authorizes invoices one after the other
// through the same services the window program uses, and reports each step's time.
//
//   velarix-carga-operador --pasta DIR --quantidade N --servicos FILE --ca FILE --nfe JSON
//
// Output lines (stdout): "SALVAR numero ms", "AUTORIZAR numero ms situacao", at the end
// "FIM quantidade ms retentativas"; a failure prints "FALHA texto" and exits 1.
#include "core/Helper.Excecao.h"
#include "core/Helper.System.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Controle.Nfe.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

namespace {
QString Opcao(const QStringList &aArgs, const QString &aNome) {
  const int i = int(aArgs.indexOf(aNome));
  return i >= 0 ? aArgs.value(i + 1) : QString();
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  QTextStream saida(stdout);
  const QString pasta = Opcao(args, QStringLiteral("--pasta"));
  const int quantidade = Opcao(args, QStringLiteral("--quantidade")).toInt();
  QFile arquivoNfe(Opcao(args, QStringLiteral("--nfe")));
  if (pasta.isEmpty() || quantidade <= 0 || !arquivoNfe.open(QIODevice::ReadOnly)) {
    saida << "FALHA argumentos\n";
    return 2;
  }
  const QJsonObject modelo = QJsonDocument::fromJson(arquivoNfe.readAll()).object();
  QList<QJsonObject> itens;
  for (const QJsonValue &v : modelo.value(QStringLiteral("itens")).toArray())
    itens << v.toObject();
  QDir::setCurrent(pasta);
  THelperSystem::doDefinePastaPrograma(pasta);
  int resultado = 0;
  try {
    TdmDados::doCria(TFactoryConexao::New());
    dmDados()->fIdEmpresaEmissora = 1;
    TdmNFe &m = TdmNFe::doCria();
    m.PastaBase = QFileInfo(QStringLiteral(VELARIX_CLI)).absolutePath() + QLatin1Char('/');
    m.ArquivoServicos = Opcao(args, QStringLiteral("--servicos"));
    m.ArquivoCAExtra = Opcao(args, QStringLiteral("--ca"));
    m.PastaDocumentos = pasta + QStringLiteral("/DOCUMENTOS");
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < quantidade; ++i) {
      QElapsedTimer relogio;
      relogio.start();
      const int numero =
          TServiceNfe::doSalvarNovaNfe(modelo.value(QStringLiteral("nfe")).toObject(), itens);
      saida << "SALVAR " << numero << ' ' << relogio.elapsed() << '\n';
      saida.flush();
      relogio.restart();
      m.doPreparaAutorizaNFe(numero, 1, QStringLiteral("H"), 1);
      TTabelaMemoria nota;
      TServiceNfe::doConsultarNfe(numero, 1, QStringLiteral("H"), &nota);
      nota.First();
      const QString situacao =
          nota.IsVazia() ? QString() : nota.FieldByName("SITUACAO")->AsString();
      saida << "AUTORIZAR " << numero << ' ' << relogio.elapsed() << ' ' << situacao << '\n';
      saida.flush();
      if (situacao != QLatin1String("E"))
        throw EVelarix(QStringLiteral("NF-e %1 ficou em %2: %3 %4")
                           .arg(numero)
                           .arg(situacao, m.UltimoDialogo.Titulo, m.UltimoDialogo.Mensagem));
    }
    saida << "FIM " << quantidade << ' ' << total.elapsed() << ' '
          << TControleNfe::QtdeRetentativas() << '\n';
  } catch (const std::exception &e) {
    saida << "FALHA " << QString(MensagemDaExcecao(e)).replace('\n', ' ') << '\n';
    resultado = 1;
  }
  saida.flush();
  TdmNFe::doLibera();
  TdmDados::doLibera();
  return resultado;
}
