// `velarix regras FILE --uf UF --ambiente 1|2 [--agora ISO-DATETIME]`: runs the business
// rules over a stored NF-e (bare NFe or nfeProc) as the authorizing state would, and prints
// the rejection lines.
#include "cli/Comando.h"

#include "engine/base/XmlSeguro.h"

#include "engine/docs/Docs.Funcoes.h"
#include "engine/regras/TNFeValidarRegras.h"
#include "engine/xml/NFe.XmlReader.h"

#include <QFile>

namespace {

const char *const kUsoRegras =
    "Uso: velarix regras ARQUIVO --uf UF --ambiente 1|2 [--agora AAAA-MM-DDThh:mm:ss]\n";

// Exit codes: 0 when the rules pass, 1 when there are rejections, 2 for wrong use or a file that
// cannot be opened. Options are checked before the file is read.
int doRegras(const QStringList &aArgs) {
  const QStringList comValor = {QStringLiteral("--uf"), QStringLiteral("--ambiente"),
                                QStringLiteral("--agora")};
  const QStringList posicionais = Posicionais(aArgs, comValor);
  const QString uf = ValorOpcao(aArgs, QStringLiteral("--uf")).trimmed().toUpper();
  const QString ambiente = ValorOpcao(aArgs, QStringLiteral("--ambiente")).trimmed();
  if (posicionais.size() != 1 || uf.isEmpty() || ambiente.isEmpty()) {
    Erro() << kUsoRegras;
    return 2;
  }
  // Zero stands for a UF that is not known; the code found is handed to the validator together
  // with the letters.
  const int codigoUF = CodigoDaUF(uf);
  if (codigoUF == 0) {
    Erro() << "UF inválida: " << uf << "\n";
    return 2;
  }
  // Anything but these two must be stopped here, because the choice further down treats every
  // value other than "1" as homologação.
  if (ambiente != QLatin1String("1") && ambiente != QLatin1String("2")) {
    Erro() << "Ambiente inválido: " << ambiente << " (1 = produção, 2 = homologação)\n";
    return 2;
  }

  // The document's clock times are read without their UTC offset; "now" is read the same way.
  QDateTime agora = QDateTime::currentDateTime();
  // Tests for the option itself, so an unreadable date is refused instead of quietly giving way to
  // the current time.
  if (IsOpcao(aArgs, QStringLiteral("--agora"))) {
    const TDataHora lida = LerDataHora(ValorOpcao(aArgs, QStringLiteral("--agora")));
    if (lida.IsVazio()) {
      Erro() << "Data e hora inválidas em --agora: " << ValorOpcao(aArgs, QStringLiteral("--agora"))
             << "\n";
      return 2;
    }
    agora = lida.ToDateTime();
  }

  QFile arquivo(posicionais.first());
  if (!arquivo.open(QIODevice::ReadOnly)) {
    Erro() << "Não foi possível abrir o arquivo: " << posicionais.first() << "\n";
    return 2;
  }
  TNFe nfe;
  // The reader fills nfe through this pointer, so LerXml has to finish before the rules run over
  // it.
  TNFeXmlReader leitor(&nfe);
  leitor.SetArquivo(XmlSeguro::Decodificar(arquivo.readAll()));
  leitor.LerXml();

  TNFeValidarRegras validador(nfe);
  validador.VersaoDF = 4.00;
  validador.Ambiente = ambiente == QLatin1String("1") ? taProducao : taHomologacao;
  // The emission type is fixed here and not taken from the document, as is the layout version
  // above.
  validador.tpEmis = teNormal;
  validador.CodigoUF = codigoUF;
  validador.UF = uf;
  if (validador.Validar(agora)) {
    Saida() << "OK\n";
    return 0;
  }
  for (const QString &linha : validador.Rejeicoes())
    Saida() << linha << "\n";
  return 1;
}

} // namespace

VELARIX_COMANDO("regras", "aplica as regras de negócio da SEFAZ a um arquivo de NF-e", doRegras);
VELARIX_USO_DE("regras", kUsoRegras);
